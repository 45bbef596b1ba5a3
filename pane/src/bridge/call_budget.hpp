#pragma once

// How many calls a page may send to the window's thread whose fate the page's side does not
// know yet: a token bucket per page. The web-process side of the bridge uses it, so it sees
// no engine types.

#include <chrono>

namespace pane::detail {

class CallBudget {
 public:
  using Clock = std::chrono::steady_clock;

  CallBudget(double per_second, double burst, Clock::time_point now)
      : per_second_(per_second), burst_(burst), tokens_(burst), last_(now) {}

  // Takes one call's token, if there is one at `now`.
  bool take(Clock::time_point now);
  // How long from `now` until the next token.
  Clock::duration wait(Clock::time_point now);

 private:
  void refill(Clock::time_point now);

  double per_second_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace pane::detail
