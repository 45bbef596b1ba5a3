/*
 * Decides, as each load starts, whose load it is.
 */
#include "recovery/load_tracker.hpp"

#include <utility>

namespace pane::detail {

bool LoadTracker::started() {
  in_page_ = std::exchange(page_pending_, false);
  // The built-in page's own start keeps the failure on record.
  if (!in_page_) failed_ = false;
  return !in_page_;
}

}  // namespace pane::detail
