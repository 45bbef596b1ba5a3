#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "pane/facility.hpp"

namespace pane::detail {

inline constexpr std::string_view kChannelFacility = "__channel__";

// The framework's own facilities, in the order they are registered at start-up.
std::span<const std::string_view> core_facility_names();
std::unique_ptr<Facility> make_core_facility(std::string_view name);

// Lets a page fetch a reply body that native code queued under a channel number.
std::unique_ptr<Facility> make_channel_facility();

}  // namespace pane::detail
