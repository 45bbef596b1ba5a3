// Types keys on the test display the way a user would, through the X test extension.
//   x11_keys <title> <combo>...        focuses the window with that title, then types
//   x11_keys --popup <combo>...        waits for a pop-up menu to be shown, then types
//   x11_keys --dialog <title> <combo>...  waits for a dialog with that title, focuses it, types
// A combo is a key name with optional modifiers: "ctrl+shift+k", "Down", "Return", or
// "text:" and characters to type as they are ("text:/tmp/a_b.bin").
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "x11_windows.hpp"

namespace {

using x11_windows::find;

// One character, with Shift when the keyboard has it on the second level.
bool type_char(Display* d, char c) {
  static const std::pair<char, const char*> kNames[] = {
      {'.', "period"}, {'/', "slash"},      {'-', "minus"}, {'_', "underscore"},
      {' ', "space"},  {'~', "asciitilde"}, {',', "comma"}, {'\n', "Return"}};
  const char single[2] = {c, 0};
  const char* name = single;
  for (const auto& [ch, n] : kNames)
    if (ch == c) name = n;
  const KeySym sym = XStringToKeysym(name);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (code == 0) {
    std::fprintf(stderr, "x11_keys: cannot type %c\n", c);
    return false;
  }
  const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
  const KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
  XSync(d, False);
  usleep(10 * 1000);
  return true;
}

bool type_combo(Display* d, const std::string& combo) {
  if (combo.starts_with("text:")) {
    for (char c : combo.substr(5))
      if (!type_char(d, c)) return false;
    return true;
  }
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
  const bool dialog = std::strcmp(argv[1], "--dialog") == 0;
  if (dialog) {
    ++argv;
    --argc;
    if (argc < 3) return 2;
  }
  const std::string title = popup ? "" : argv[1];
  // The pop-up may still be on its way; this bounds the wait, it is not a timing.
  Window w = 0;
  for (int tries = 0; tries < 200 && w == 0; ++tries) {
    w = find(d, DefaultRootWindow(d), title, dialog);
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
