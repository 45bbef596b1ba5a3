#pragma once

// Everything that keeps a window's page from being lost: error pages and retries, crash
// recovery, reload keys, asking the page before closing, drops and navigations that would
// replace it with nothing. Owned by the web view, released when it goes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "pane/definition.hpp"
#include "pane/error_pages.hpp"

namespace pane::detail {

void attach_window_guards(GtkWindow* window, WebKitWebView* view, const WindowSettings& settings,
                          const ErrorPageLook& look);

}  // namespace pane::detail
