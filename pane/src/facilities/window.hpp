#pragma once

// The `window` facility: what a page may ask about its window (and the others), answered from
// the toolkit. Sizes and positions are physical pixels: logical ones times the scale factor.

#include <memory>
#include <span>
#include <string>

#include "facilities/command_table.hpp"
#include "pane/facility.hpp"

namespace pane::detail {

struct WindowHandle;

std::span<const Command> window_commands();
std::unique_ptr<Facility> make_window_facility();

// The window named by the call's optional `label` argument, else the calling window. Throws
// with a text naming the label when no such window exists. Shared with the webview facility,
// whose web views carry their window's label.
WindowHandle& target_window(const AppContext& app, const Invocation& call);

}  // namespace pane::detail
