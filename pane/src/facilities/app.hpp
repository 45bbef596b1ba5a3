#pragma once

// `app`: what the application says about itself, and listeners for application events.

#include <memory>
#include <string_view>

#include "pane/facility.hpp"

namespace pane::detail {

// Delivers an application event, such as "menu" (a menu item was chosen; the payload is the
// item's id), to every page listening for it.
void emit_app_event(AppContext& app, std::string_view event, const Json& payload);

std::unique_ptr<Facility> make_app_facility();

}  // namespace pane::detail
