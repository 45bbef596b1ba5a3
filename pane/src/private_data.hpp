#pragma once

// The web engine's data directory holds the session cookies of whoever uses the window: it is
// made private to the user (0700) and its cookie file kept at 0600, also when an older run
// left them open to others.

#include <string>

namespace pane::detail {

// Creates the directory (and missing parents) when absent; tightens it and the cookie file
// inside it. Links are not followed. Failures leave things as they were: the engine reports
// its own problems with the directory.
void secure_data_directory(const std::string& directory, const std::string& cookie_file);

}  // namespace pane::detail
