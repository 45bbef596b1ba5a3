// Looks at top-level windows on the test display the way a user would see them.
//   x11_probe find <title>           prints "<id> <width> <height> <wm_class>" of the first match
//   x11_probe find-dialog <title>    the same for a dialog with that title
//   x11_probe close <title>          asks the window to close, as a window manager's close button
//   x11_probe ping <title> <seconds> a window manager's ping; fails unless answered in time
//   x11_probe pixel <title> <x> <y>  prints the pixel's "r g b"
//   x11_probe click <title> <x> <y>  a primary-button click at a point of the window
//   x11_probe rclick <title> <x> <y> the same with the secondary button
//   x11_probe unfocus <title>        takes the keyboard focus away from every window
//   x11_probe focus <title>          gives the window the keyboard focus
//   x11_probe middle-click <title> <x> <y>  the same with the middle button
//   x11_probe back-click|forward-click <title> <x> <y>  the mouse's side buttons (8 and 9)
//   x11_probe type <title> <text>    types the text (ASCII letters, digits, space, "\n")
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "x11_windows.hpp"

using x11_windows::find;

namespace {

// The window itself rather than one of its dialogs, which carry the same title.
Window find_main(Display* d, Window root, const std::string& title) {
  Window parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable &&
        x11_windows::title_of(d, children[i]) == title &&
        !x11_windows::is_transient(d, children[i]))
      found = children[i];
    if (!found) found = find_main(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

double now_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Sends _NET_WM_PING and waits for the answer, which the toolkit sends to the root window.
bool ping(Display* d, Window w, double seconds) {
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom net_wm_ping = XInternAtom(d, "_NET_WM_PING", False);
  const long stamp = 4242;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(net_wm_ping);
  e.xclient.data.l[1] = stamp;
  e.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  const double end = now_s() + seconds;
  while (now_s() < end) {
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 50);
    while (XPending(d) > 0) {
      XEvent got;
      XNextEvent(d, &got);
      if (got.type == ClientMessage && got.xclient.message_type == protocols &&
          static_cast<Atom>(got.xclient.data.l[0]) == net_wm_ping && got.xclient.data.l[1] == stamp)
        return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: x11_probe "
                 "find|find-dialog|close|ping|pixel|focus|unfocus|click|middle-click|rclick|back-"
                 "click|forward-click|type <title> [args]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x11_probe: cannot open display\n");
    return 2;
  }
  std::string cmd = argv[1];
  const bool dialog = cmd == "find-dialog";
  if (dialog) cmd = "find";
  Window w = dialog                            ? find(d, DefaultRootWindow(d), argv[2], true)
             : cmd == "close" || cmd == "ping" ? find_main(d, DefaultRootWindow(d), argv[2])
                                               : find(d, DefaultRootWindow(d), argv[2]);
  if (!w) {
    std::fprintf(stderr, "x11_probe: no window titled %s\n", argv[2]);
    return 1;
  }
  if (cmd == "find") {
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    XClassHint hint{};
    std::string wm_class;
    if (XGetClassHint(d, w, &hint)) {
      wm_class = std::string(hint.res_name ? hint.res_name : "") + "." +
                 (hint.res_class ? hint.res_class : "");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    std::printf("%lu %d %d %s\n", w, attrs.width, attrs.height, wm_class.c_str());
  } else if (cmd == "close") {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
  } else if (cmd == "ping" && argc == 4) {
    if (!ping(d, w, std::atof(argv[3]))) {
      std::fprintf(stderr, "x11_probe: the window did not answer the ping\n");
      return 1;
    }
  } else if (cmd == "pixel" && argc == 5) {
    XImage* image =
        XGetImage(d, w, std::atoi(argv[3]), std::atoi(argv[4]), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 1;
    unsigned long p = XGetPixel(image, 0, 0);
    std::printf("%lu %lu %lu\n", (p >> 16) & 255, (p >> 8) & 255, p & 255);
    XDestroyImage(image);
  } else if (cmd == "focus") {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XFlush(d);
  } else if (cmd == "unfocus") {
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    XFlush(d);
  } else if ((cmd == "click" || cmd == "middle-click" || cmd == "rclick" || cmd == "back-click" ||
              cmd == "forward-click") &&
             argc == 5) {
    const unsigned button = cmd == "click"          ? 1
                            : cmd == "middle-click" ? 2
                            : cmd == "rclick"       ? 3
                            : cmd == "back-click"   ? 8
                                                    : 9;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), std::atoi(argv[3]), std::atoi(argv[4]), &x,
                          &y, &child);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XFlush(d);
  } else if (cmd == "type" && argc == 4) {
    for (const char* c = argv[3]; *c; ++c) {
      char name[2] = {*c, 0};
      KeySym sym = *c == '\n' ? XK_Return : *c == ' ' ? XK_space : XStringToKeysym(name);
      KeyCode code = XKeysymToKeycode(d, sym);
      bool shift = *c >= 'A' && *c <= 'Z';
      if (code == 0) continue;
      if (shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
      XTestFakeKeyEvent(d, code, True, CurrentTime);
      XTestFakeKeyEvent(d, code, False, CurrentTime);
      if (shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
      XFlush(d);
      usleep(10000);
    }
  } else {
    std::fprintf(stderr, "x11_probe: unknown command\n");
    return 2;
  }
  XCloseDisplay(d);
  return 0;
}
