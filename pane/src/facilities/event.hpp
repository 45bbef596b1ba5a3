#pragma once

// The `event` facility: pages listen for named events and emit them to each other. A listener
// belongs to the document that registered it and is delivered to that document (not to its
// web view's top frame) through the page API's callback entry; it goes away when that page
// navigates away or its window closes.

#include <memory>
#include <span>
#include <string_view>

#include "facilities/page_callbacks.hpp"
#include "pane/facility.hpp"

namespace pane::detail {

std::span<const std::string_view> event_command_names();
std::unique_ptr<Facility> make_event_facility();

}  // namespace pane::detail
