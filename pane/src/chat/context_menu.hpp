#pragma once

// The page's context menu without the items that do nothing in this window or take it away
// from its page: no opening in new windows, Back and Forward only when there is somewhere to
// go, the inspector only with developer tools on. A web, mail or phone link gets the shell's
// own first item, which hands it to the desktop's default program. Downloads of links go
// through the download flow like any other.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "runtime/gobject_ptr.hpp"

namespace pane {

struct MenuEntry {
  WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  bool separator = false;
};

struct MenuState {
  bool devtools = false;
  bool can_go_back = false;
  bool can_go_forward = false;
};

// The entries to keep, by index, with separators only between kept groups.
std::vector<std::size_t> kept_menu_entries(std::span<const MenuEntry> entries, MenuState state);

// A short name of a stock action for traces ("copy-link"), or its number.
std::string menu_action_name(WebKitContextMenuAction action);

}  // namespace pane

namespace pane::detail {

class Runtime;

class ContextMenus {
 public:
  explicit ContextMenus(Runtime& runtime) : runtime_(runtime) {}
  void attach_view(WebKitWebView* view, bool devtools);

 private:
  Runtime& runtime_;
  std::vector<SignalConnection> signals_;
};

}  // namespace pane::detail
