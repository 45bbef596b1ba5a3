#pragma once

// Run as root, the engine's sandbox makes no user namespace for the web process, which then
// keeps root's capabilities. The module drops them all, bounding set included, before the
// process loads any page.

#include <optional>
#include <string>

namespace pane::extension {

// Nothing when the process holds no capability any more; else why some are still held.
std::optional<std::string> drop_capabilities();

}  // namespace pane::extension
