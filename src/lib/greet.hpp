#pragma once

// The program's own commands: everything a page calls without a facility namespace.

#include <string>
#include <string_view>

#include "pane/invocation.hpp"

namespace vorix {

// "Hello, <name>! You've been greeted from C++!", the name exactly as given.
std::string greeting(std::string_view name);

// Takes `greet` over and answers it; leaves any other command untouched and returns false.
bool handle_command(pane::Invocation& call);

}  // namespace vorix
