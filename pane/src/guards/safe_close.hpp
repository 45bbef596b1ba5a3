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

// Whether the page's leave question now comes from the user closing the window; answers once
// per close request, so a later question while navigating is about leaving the page.
bool take_close_request(WebKitWebView* view);

}  // namespace pane::detail
