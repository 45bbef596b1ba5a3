#pragma once

// The link- and file-opening facility: hands URLs and paths to the desktop's default handlers.

#include <memory>
#include <string>
#include <string_view>

#include "pane/facility.hpp"

namespace pane::opener {

// Registered under the name `opener`.
std::unique_ptr<Facility> make_facility();

// Adds `openUrl`, `openPath` and `revealItemInDir` to the bridge object and hands qualifying
// link clicks to `open_url`.
std::string_view page_script();

// Shows the file in its folder with the desktop's file manager, or opens the folder.
void reveal_in_folder(const std::string& path);

}  // namespace pane::opener
