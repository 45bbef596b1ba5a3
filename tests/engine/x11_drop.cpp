// Drops a file on a window the way a file manager does, through the X drag-and-drop protocol
// (XDND): enter, positions until the target answers, drop, then the file's URI on request.
//   x11_drop <title> <x> <y> <file>   exit 0: dropped and finished, 3: the window refused it
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "x11_windows.hpp"

namespace {

constexpr long kVersion = 5;
// Whether the target has fetched the data yet: an answer before that is only the toolkit's,
// not the page's.
bool g_served = false;

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, copy, uri_list;
};

Atoms intern(Display* d) {
  auto a = [d](const char* name) { return XInternAtom(d, name, False); };
  return {a("XdndAware"),      a("XdndEnter"),    a("XdndPosition"), a("XdndStatus"),
          a("XdndLeave"),      a("XdndDrop"),     a("XdndFinished"), a("XdndSelection"),
          a("XdndActionCopy"), a("text/uri-list")};
}

void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = d;
  ev.xclient.window = target;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &ev);
  XFlush(d);
}

// A server timestamp, taken from a property change on our own window.
Time server_time(Display* d, Window w) {
  XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent ev;
  XWindowEvent(d, w, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

// Waits (bounded) for the next client message of `type` from the target, answering requests
// for the dragged data meanwhile.
bool wait_for(Display* d, const Atoms& atoms, Atom type, const std::string& uri, XEvent& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (XPending(d) == 0) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 100);
      continue;
    }
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == SelectionRequest) {
      const XSelectionRequestEvent& req = ev.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = req.requestor;
      reply.xselection.selection = req.selection;
      reply.xselection.target = req.target;
      reply.xselection.time = req.time;
      reply.xselection.property = None;
      if (req.target == atoms.uri_list) {
        const std::string body = uri + "\r\n";
        XChangeProperty(d, req.requestor, req.property, atoms.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(body.data()),
                        static_cast<int>(body.size()));
        reply.xselection.property = req.property;
        g_served = true;
      }
      XSendEvent(d, req.requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (ev.type == ClientMessage && ev.xclient.message_type == type) {
      out = ev;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: x11_drop <title> <x> <y> <file>\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "x11_drop: cannot open the display\n");
    return 1;
  }
  const Atoms atoms = intern(d);
  const Window root = DefaultRootWindow(d);
  const Window target = x11_windows::find(d, root, argv[1]);
  if (target == 0) {
    std::fprintf(stderr, "x11_drop: no window titled %s\n", argv[1]);
    return 1;
  }
  char resolved[PATH_MAX];
  if (realpath(argv[4], resolved) == nullptr) {
    std::fprintf(stderr, "x11_drop: no file %s\n", argv[4]);
    return 1;
  }
  const std::string uri = std::string("file://") + resolved;

  const Window source = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  const Time now = server_time(d, source);
  XSetSelectionOwner(d, atoms.selection, source, now);

  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, target, root, std::atoi(argv[2]), std::atoi(argv[3]), &x, &y, &child);

  send(d, target, atoms.enter, static_cast<long>(source), kVersion << 24,
       static_cast<long>(atoms.uri_list), None, None);
  // The target may answer "not yet" while its page decides; move a little until it accepts.
  bool accepted = false;
  XEvent status;
  for (int step = 0; step < 50 && !accepted; ++step) {
    const bool served_before = g_served;
    send(d, target, atoms.position, static_cast<long>(source), 0,
         (static_cast<long>(x + step % 2) << 16) | (y & 0xffff), static_cast<long>(now),
         static_cast<long>(atoms.copy));
    if (!wait_for(d, atoms, atoms.status, uri, status)) break;
    accepted = served_before && (status.xclient.data.l[1] & 1) != 0;
  }
  if (!accepted) {
    send(d, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
    std::fprintf(stderr, "x11_drop: the window did not accept the drop\n");
    XCloseDisplay(d);
    return 3;
  }
  send(d, target, atoms.drop, static_cast<long>(source), 0, static_cast<long>(now), 0, 0);
  XEvent finished;
  if (!wait_for(d, atoms, atoms.finished, uri, finished)) {
    std::fprintf(stderr, "x11_drop: the window did not finish the drop\n");
    return 1;
  }
  const bool done = (finished.xclient.data.l[1] & 1) != 0;
  XCloseDisplay(d);
  if (!done) std::fprintf(stderr, "x11_drop: the window took the drop but did not use it\n");
  return done ? 0 : 4;
}
