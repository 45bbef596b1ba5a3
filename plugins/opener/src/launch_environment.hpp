#pragma once

// The environment of the programs the opener starts for the user.

#include <string>
#include <vector>

namespace pane::opener {

// A bundle's launch chain keeps, before it first changes a variable NAME, its earlier value in
// `PANE_PRELAUNCH_NAME`: "=" followed by the value when it was set, the empty text when it was
// not. Programs started for the user (a browser, a file manager) must not run on the bundle's
// libraries and search paths, so they get each kept value back: NAME is set to the kept value
// or removed, and the records themselves are left out. Entries without a record stay as they
// are. `environment` holds "NAME=value" entries as the C library's environment does.
std::vector<std::string> user_environment(const std::vector<std::string>& environment);

// The same for this process's environment.
std::vector<std::string> user_environment();

}  // namespace pane::opener
