#pragma once

// The `webview` facility: the web views, their place and size in their windows (physical
// pixels), and the web inspector.

#include <memory>
#include <span>

#include "facilities/command_table.hpp"
#include "pane/facility.hpp"

namespace pane::detail {

std::span<const Command> webview_commands();
std::unique_ptr<Facility> make_webview_facility();

}  // namespace pane::detail
