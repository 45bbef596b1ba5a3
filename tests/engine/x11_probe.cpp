// Looks at top-level windows on the test display the way a user would see them.
//   x11_probe find <title>           prints "<id> <width> <height> <wm_class>" of the first match
//   x11_probe close <title>          asks the window to close, as a window manager's close button
//   x11_probe pixel <title> <x> <y>  prints the pixel's "r g b"
//   x11_probe click <title> <x> <y>  a primary-button click at a point of the window
//   x11_probe rclick <title> <x> <y> the same with the secondary button
//   x11_probe unfocus <title>        takes the keyboard focus away from every window
//   x11_probe middle-click <title> <x> <y>  the same with the middle button
//   x11_probe type <title> <text>    types the text (ASCII letters, digits, space, "\n")
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "x11_windows.hpp"

using x11_windows::find;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: x11_probe find|find-dialog|close|pixel <title> [x y]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x11_probe: cannot open display\n");
    return 2;
  }
  // find-dialog: only a dialog (a transient window) with that title.
  const bool dialog = std::strcmp(argv[1], "find-dialog") == 0;
  const std::string cmd = dialog ? "find" : argv[1];
  Window w = find(d, DefaultRootWindow(d), argv[2], dialog);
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
  } else if (cmd == "pixel" && argc == 5) {
    XImage* image =
        XGetImage(d, w, std::atoi(argv[3]), std::atoi(argv[4]), 1, 1, AllPlanes, ZPixmap);
    if (!image) return 1;
    unsigned long p = XGetPixel(image, 0, 0);
    std::printf("%lu %lu %lu\n", (p >> 16) & 255, (p >> 8) & 255, p & 255);
    XDestroyImage(image);
  } else if (cmd == "unfocus") {
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    XFlush(d);
  } else if ((cmd == "click" || cmd == "middle-click" || cmd == "rclick") && argc == 5) {
    const unsigned button = cmd == "click" ? 1 : cmd == "middle-click" ? 2 : 3;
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
