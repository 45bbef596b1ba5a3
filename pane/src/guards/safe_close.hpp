#pragma once

// Closing a window asks its page first: the close request (close button, window manager,
// Alt+F4) becomes a request to the web view, which runs the page's `beforeunload` and may
// keep the window; only when the page agrees is the window destroyed. The close always wins
// over a page that does not answer: one busy in a script, or asking dialog after dialog, is
// given a moment, and a second request closes at once.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

std::vector<SignalConnection> connect_safe_close(GtkWindow* window, WebKitWebView* view);

}  // namespace pane::detail
