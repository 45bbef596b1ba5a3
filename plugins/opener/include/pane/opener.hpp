#pragma once

// The link- and file-opening facility: hands URLs and paths to the desktop's default handlers.

#include <memory>
#include <string_view>

#include "pane/facility.hpp"

namespace pane::opener {

// Registered under the name `opener`.
std::unique_ptr<Facility> make_facility();

// Adds `openUrl`, `openPath` and `revealItemInDir` to the bridge object and hands qualifying
// link clicks to `open_url`.
std::string_view page_script();

}  // namespace pane::opener
