// Types keys on the test display the way a user would, through the X test extension.
//   x11_keys <title> <combo>...        focuses the window with that title, then types
//   x11_keys --popup <combo>...        waits for a pop-up menu to be shown, then types
// A combo is a key name with optional modifiers: "ctrl+shift+k", "Down", "Return".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string title_of(Display* d, Window w) {
  Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &n, &after,
                         &data) == Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

bool is_popup_menu(Display* d, Window w) {
  Atom type_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, w, type_atom, 0, 16, False, XA_ATOM, &type, &format, &n, &after,
                         &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) found |= atoms[i] == popup;
    XFree(data);
  }
  return found;
}

// The first viewable window below `root` that has the title, or (title empty) that is a
// pop-up menu.
Window find(Display* d, Window root, const std::string& title) {
  Window parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable) {
      if (title.empty() ? is_popup_menu(d, children[i]) : title_of(d, children[i]) == title)
        found = children[i];
    }
    if (!found && !title.empty()) found = find(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

bool type_combo(Display* d, const std::string& combo) {
  std::vector<KeyCode> held;
  std::string rest = combo;
  while (true) {
    const auto plus = rest.find('+');
    if (plus == std::string::npos || plus == 0) break;
    std::string mod = rest.substr(0, plus);
    for (char& c : mod) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* sym = mod == "ctrl"    ? "Control_L"
                      : mod == "shift" ? "Shift_L"
                      : mod == "alt"   ? "Alt_L"
                                       : nullptr;
    if (sym == nullptr) {
      std::fprintf(stderr, "x11_keys: unknown modifier %s\n", mod.c_str());
      return false;
    }
    held.push_back(XKeysymToKeycode(d, XStringToKeysym(sym)));
    rest = rest.substr(plus + 1);
  }
  const KeySym key = XStringToKeysym(rest.c_str());
  const KeyCode code = key == NoSymbol ? 0 : XKeysymToKeycode(d, key);
  if (code == 0) {
    std::fprintf(stderr, "x11_keys: unknown key %s\n", rest.c_str());
    return false;
  }
  for (KeyCode m : held) XTestFakeKeyEvent(d, m, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: x11_keys <title>|--popup <combo>...\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "x11_keys: cannot open the display\n");
    return 1;
  }
  const bool popup = std::strcmp(argv[1], "--popup") == 0;
  const std::string title = popup ? "" : argv[1];
  // The pop-up may still be on its way; this bounds the wait, it is not a timing.
  Window w = 0;
  for (int tries = 0; tries < 200 && w == 0; ++tries) {
    w = find(d, DefaultRootWindow(d), title);
    if (w == 0) usleep(50 * 1000);
  }
  if (w == 0) {
    std::fprintf(stderr, "x11_keys: no %s window\n", popup ? "pop-up" : title.c_str());
    return 1;
  }
  if (!popup) {
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
  }
  for (int i = 2; i < argc; ++i) {
    if (!type_combo(d, argv[i])) return 1;
    usleep(50 * 1000);
  }
  XCloseDisplay(d);
  return 0;
}
