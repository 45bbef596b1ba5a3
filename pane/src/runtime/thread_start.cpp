/*
 * Starts a thread and lets go of its handle, so it cannot be joined; std::thread reports a refused
 * start by throwing, which becomes the fatal report here.
 */
#include "runtime/thread_start.hpp"

#include <string>
#include <system_error>
#include <thread>

#include "pane/fatal.hpp"

namespace pane::detail {

void start_detached_thread(std::string_view role, std::function<void()> body,
                           const std::source_location& where) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    fatal("unable to start the " + std::string(role) + " thread: " + e.code().message(), where);
  }
}

}  // namespace pane::detail
