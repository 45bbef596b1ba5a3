#pragma once

// Starting desktop programs for the user: the default handler of a URL or path, or a named
// program, with the environment the user started us with.

#include <string>
#include <vector>

namespace pane {

// A bundle's launch chain keeps, before it first changes a variable NAME, its earlier value in
// `PANE_PRELAUNCH_NAME`: "=" followed by the value when it was set, the empty text when it was
// not. Programs started for the user (a browser, a file manager) must not run on the bundle's
// libraries and search paths, so they get each kept value back: NAME is set to the kept value
// or removed, and the records themselves are left out. Entries without a record stay as they
// are. `environment` holds "NAME=value" entries as the C library's environment does.
std::vector<std::string> user_environment(const std::vector<std::string>& environment);

// The same for this process's environment.
std::vector<std::string> user_environment();

// Runs a program by name with an argument vector (never through a shell), detached from us and
// in a session of its own, so it outlives the shell and gets no terminal signals. The program
// is looked up on our own search path (a bundle's copy of xdg-open comes first) but runs with
// the user's environment. Throws std::runtime_error when it cannot be started.
void launch_detached(const std::vector<std::string>& argv);

// Hands a URL or path to the desktop's default handler, as one argument.
void open_with_default_handler(const std::string& target);

}  // namespace pane
