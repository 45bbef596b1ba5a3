#pragma once

// Auxiliary threads that start with the runtime and live until the process ends.

#include <functional>
#include <source_location>
#include <string_view>

namespace pane::detail {

// Runs `body` on a detached thread. A thread that cannot be started is a fatal start-up
// failure: the report gives `role` and the system's reason, and the process ends with 101.
void start_detached_thread(std::string_view role, std::function<void()> body,
                           const std::source_location& where = std::source_location::current());

}  // namespace pane::detail
