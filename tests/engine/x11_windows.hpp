#pragma once

// Finding top-level windows on the test display, shared by the engine tests' X tools.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace x11_windows {

inline std::string title_of(Display* d, Window w) {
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
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

inline bool is_popup_menu(Display* d, Window w) {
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

// Dialogs are the windows that name the window they belong to.
inline bool is_transient(Display* d, Window w) {
  Window owner = 0;
  return XGetTransientForHint(d, w, &owner) && owner != 0;
}

// The first viewable window below `root` that has the title, or (title empty) that is a
// pop-up menu; with `dialog` only a dialog with that title.
inline Window find(Display* d, Window root, const std::string& title, bool dialog = false) {
  Window parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable) {
      if (title.empty()
              ? is_popup_menu(d, children[i])
              : title_of(d, children[i]) == title && (!dialog || is_transient(d, children[i])))
        found = children[i];
    }
    if (!found && !title.empty()) found = find(d, children[i], title, dialog);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace x11_windows
