#pragma once

// The notice for page calls that did not carry the run's call key: one line for the first,
// then at most one line a second, counting the calls dropped since the last line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pane::detail {

class DropNotice {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{1};

  // One more dropped call at `now`; the line to write, when one is due.
  std::optional<std::string> dropped(Clock::time_point now);
  // The count line for calls not yet told of, once the interval since the last line is over.
  std::optional<std::string> flush(Clock::time_point now);
  // When the next count line is due, if calls are waiting to be told of.
  std::optional<Clock::time_point> due() const;

 private:
  std::optional<Clock::time_point> last_line_;
  std::uint64_t untold_ = 0;
};

}  // namespace pane::detail
