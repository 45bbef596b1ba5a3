#pragma once

// What to do when a view's web content process ends unexpectedly: reload by itself once, but
// when it ends again soon after, stop and let the user decide, so a page that kills its
// process at every load does not spin.

#include <chrono>
#include <optional>

namespace pane::detail {

class CrashGuard {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { Reload, AskUser };

  explicit CrashGuard(Clock::duration window = std::chrono::minutes(1)) : window_(window) {}

  Action on_crash(Clock::time_point now);

 private:
  Clock::duration window_;
  std::optional<Clock::time_point> last_;
};

}  // namespace pane::detail
