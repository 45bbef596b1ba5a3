#pragma once

// Navigations that would replace the page with nothing: addresses whose scheme the engine
// cannot show (mail, telephone, file transfer, unknown), new-window navigations and middle
// clicks, which have no window to go to here; and, through the drop guard, loads that a drop
// would start.

#include <webkit2/webkit2.h>

#include <span>
#include <string_view>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class DropGuard;

// `own_schemes` are the schemes the application serves itself.
bool engine_can_show(std::string_view uri, std::span<const std::string_view> own_schemes);

enum class NavigationKind { SameWindow, NewWindow };
// Whether a navigation may go ahead: `mouse_button` is 0 when no button started it.
bool navigation_allowed(NavigationKind kind, unsigned mouse_button, std::string_view uri,
                        std::span<const std::string_view> own_schemes);

// Refuses the navigations above in this view; `drops` may be null.
SignalConnection guard_navigations(WebKitWebView* view, const DropGuard* drops);

}  // namespace pane::detail
