// Measures how quickly a window's toolkit answers the window manager's ping, the way a window
// manager tells a hung window from a live one.
//
//   wm_ping <title> <seconds> <interval-ms>
//
// Pings the first window with that title every <interval-ms> for <seconds> and prints one
// JSON line: {"count", "lost", "p50_ms", "p99_ms", "max_ms"}. A ping unanswered at the end
// counts as lost.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "x11_windows.hpp"

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p / 100 * v.size());
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: wm_ping <title> <seconds> <interval-ms>\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fputs("wm_ping: cannot open the display\n", stderr);
    return 2;
  }
  Window root = DefaultRootWindow(d);
  Window target = x11_windows::find(d, root, argv[1]);
  if (target == 0) {
    std::fprintf(stderr, "wm_ping: no window titled %s\n", argv[1]);
    return 1;
  }
  // Answers are sent to the root window.
  XSelectInput(d, root, SubstructureNotifyMask);
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(d, "_NET_WM_PING", False);

  const double end = now_ms() + std::atof(argv[2]) * 1000;
  const double interval = std::atof(argv[3]);
  std::map<unsigned long, double> sent;  // stamp -> time sent
  std::vector<double> answered;
  unsigned long stamp = 1;
  double next = now_ms();
  while (now_ms() < end) {
    if (now_ms() >= next) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = target;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(ping);
      e.xclient.data.l[1] = static_cast<long>(stamp);
      e.xclient.data.l[2] = static_cast<long>(target);
      XSendEvent(d, target, False, NoEventMask, &e);
      XFlush(d);
      sent[stamp++] = now_ms();
      next += interval;
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, std::max(1, static_cast<int>(next - now_ms())));
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != ClientMessage || e.xclient.message_type != protocols ||
          static_cast<Atom>(e.xclient.data.l[0]) != ping)
        continue;
      auto it = sent.find(static_cast<unsigned long>(e.xclient.data.l[1]));
      if (it == sent.end()) continue;
      answered.push_back(now_ms() - it->second);
      sent.erase(it);
    }
  }
  std::printf(
      "{\"count\": %zu, \"lost\": %zu, \"p50_ms\": %.3f, \"p99_ms\": %.3f, \"max_ms\": %.3f}\n",
      answered.size(), sent.size(), percentile(answered, 50), percentile(answered, 99),
      answered.empty() ? 0.0 : *std::max_element(answered.begin(), answered.end()));
  XCloseDisplay(d);
  return 0;
}
