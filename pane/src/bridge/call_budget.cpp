/*
 * A token bucket that holds no timer: take and wait both credit the time since last_ before they
 * look at tokens_.
 */
#include "bridge/call_budget.hpp"

#include <algorithm>

namespace pane::detail {

void CallBudget::refill(Clock::time_point now) {
  // An earlier time leaves last_ alone, so no span is credited twice.
  if (now <= last_) return;
  const double seconds = std::chrono::duration<double>(now - last_).count();
  tokens_ = std::min(burst_, tokens_ + seconds * per_second_);
  last_ = now;
}

bool CallBudget::take(Clock::time_point now) {
  refill(now);
  if (tokens_ < 1.0) return false;
  tokens_ -= 1.0;
  return true;
}

CallBudget::Clock::duration CallBudget::wait(Clock::time_point now) {
  refill(now);
  if (tokens_ >= 1.0) return Clock::duration::zero();
  // With 0.4 tokens at 100 a second, 0.6 / 100 gives 6 ms.
  const std::chrono::duration<double> left((1.0 - tokens_) / per_second_);
  return std::chrono::ceil<Clock::duration>(left);
}

}  // namespace pane::detail
