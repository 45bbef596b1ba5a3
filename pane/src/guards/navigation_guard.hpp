#pragma once

// Navigations that would replace the page with nothing: addresses whose scheme the engine
// cannot show (file transfer, unknown), new-window navigations, which have no window to go to
// here, and, through the drop guard, loads that a drop would start. Web, mail and phone links
// the user asked to open elsewhere (a middle click, a click on mail or phone, a new window
// opened from a click) go to the desktop's default handler instead; the page stays.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "guards/link_policy.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class DropGuard;

// Hands a link to the desktop's default handler if it is one the shell lets out; false when
// it is not or no handler could be started.
bool open_outside(const std::string& uri);

// Refuses the navigations above in this view, `window.open` included; `drops` may be null,
// `pace` paces the windows the page opens and outlives the connections.
std::vector<SignalConnection> guard_navigations(WebKitWebView* view, const DropGuard* drops,
                                                PopupPace* pace);

}  // namespace pane::detail
