/*
 * Measures each crash from the previous one, even if that one asked the user; a gap equal to the
 * window reloads.
 */
#include "recovery/crash_guard.hpp"

namespace pane::detail {

CrashGuard::Action CrashGuard::on_crash(Clock::time_point now) {
  const bool soon_again = last_ && now - *last_ < window_;
  last_ = now;
  return soon_again ? Action::AskUser : Action::Reload;
}

}  // namespace pane::detail
