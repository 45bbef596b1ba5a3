#pragma once

// The web engine's data directory holds the session cookies of whoever uses the window: it is
// made private to the user (0700) and its cookie file kept at 0600, also when an older run
// left them open to others.

#include <optional>
#include <string>

namespace pane::detail {

// Creates the directory (and missing parents) when absent; tightens it and the cookie file
// inside it. Links are not followed. Failures leave things as they were; the result then says
// in plain words why the data cannot be kept there, since the engine keeps quiet about it.
std::optional<std::string> secure_data_directory(const std::string& directory,
                                                 const std::string& cookie_file);

}  // namespace pane::detail
