/*
 * Hands out the stored wait and prepares the next one by doubling it, capped at the ceiling.
 */
#include "recovery/retry_backoff.hpp"

#include <algorithm>

namespace pane::detail {

// A ceiling below the first wait is raised to it, so the waits never shrink.
RetryBackoff::RetryBackoff(Duration first, Duration ceiling)
    : first_(first), ceiling_(std::max(first, ceiling)), next_(first) {}

RetryBackoff::Duration RetryBackoff::next() {
  Duration wait = next_;
  next_ = std::min(next_ * 2, ceiling_);
  return wait;
}

}  // namespace pane::detail
