#pragma once

// Where the application's bundled resources live, worked out from where the executable runs.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pane {

// The executable's path as the kernel reports it, or nothing when it cannot be read.
std::optional<std::string> current_executable_path();

// The resource folder for an executable at `executable`, `appdir` being the bundle root the
// image runtime announced, if any:
//  - a build-output folder (parent or grandparent named "target", holding CMakeCache.txt)
//    is its own resource folder;
//  - else <exe folder>/../lib/<product>, made canonical, when it exists;
//  - else <appdir>/usr/lib/<product>, or /usr/lib/<product> outside a bundle.
// Throws std::runtime_error when the executable path is unknown.
std::string resource_dir(const std::optional<std::string>& executable,
                         const std::optional<std::string>& appdir, std::string_view product_name);

}  // namespace pane
