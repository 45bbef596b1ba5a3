/*
 * Turns dropped calls into lines that the caller writes. The first drop is told at once; later
 * ones add to untold_ until flush, reached through dropped or called at the time due gives,
 * reports them and starts a new interval.
 */
#include "bridge/call_drops.hpp"

namespace pane::detail {
namespace {

constexpr const char* kWhat = "that did not carry this run's call key\n";

}  // namespace

std::optional<std::string> DropNotice::dropped(Clock::time_point now) {
  if (!last_line_) {
    last_line_ = now;
    return std::string("pane: dropped a page call ") + kWhat;
  }
  // Counted before the flush, so a line given now includes this drop.
  ++untold_;
  return flush(now);
}

std::optional<std::string> DropNotice::flush(Clock::time_point now) {
  if (untold_ == 0 || !last_line_ || now - *last_line_ < kInterval) return std::nullopt;
  std::string line = "pane: dropped " + std::to_string(untold_) +
                     (untold_ == 1 ? " more page call " : " more page calls ") + kWhat;
  untold_ = 0;
  last_line_ = now;
  return line;
}

std::optional<DropNotice::Clock::time_point> DropNotice::due() const {
  if (untold_ == 0 || !last_line_) return std::nullopt;
  return *last_line_ + kInterval;
}

}  // namespace pane::detail
