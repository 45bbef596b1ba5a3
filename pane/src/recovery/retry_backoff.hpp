#pragma once

// Growing waits between tries of a load that could not reach its server: doubling from the
// first wait up to a ceiling, and back to the start once a try succeeds.

#include <chrono>

namespace pane::detail {

class RetryBackoff {
 public:
  using Duration = std::chrono::milliseconds;
  explicit RetryBackoff(Duration first = std::chrono::seconds(1),
                        Duration ceiling = std::chrono::seconds(30));

  // The wait before the next try; each call grows the one after it.
  Duration next();
  void reset() { next_ = first_; }

 private:
  Duration first_;
  Duration ceiling_;
  Duration next_;
};

}  // namespace pane::detail
