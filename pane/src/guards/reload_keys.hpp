#pragma once

// The window's page keys: F5 and Ctrl+R reload, Shift+F5 and Ctrl+Shift+R reload past the
// cache, Alt+Left and Alt+Right (and the mouse's back and forward buttons) go back and forward.
// They act before the page sees the key, so a stuck page can still be reloaded and a page
// that took the chat's place can always be left.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

enum class PageKey { None, Reload, BypassCache, Back, Forward };

PageKey page_key_for(guint keyval, GdkModifierType state);
// Back or Forward for the mouse's side buttons, None for any other.
PageKey page_key_for_button(guint button);

std::vector<SignalConnection> connect_page_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace pane::detail
