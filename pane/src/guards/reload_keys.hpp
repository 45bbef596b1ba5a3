#pragma once

// The window's reload shortcuts: F5 and Ctrl+R reload, Shift+F5 and Ctrl+Shift+R reload past
// the cache. They act before the page sees the key, so a stuck page can still be reloaded.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

enum class ReloadKind { None, Reload, BypassCache };

ReloadKind reload_for_key(guint keyval, GdkModifierType state);

SignalConnection connect_reload_keys(GtkWindow* window, WebKitWebView* view);

}  // namespace pane::detail
