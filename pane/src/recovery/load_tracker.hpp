#pragma once

// Tells a view's own loads from the loads of the built-in pages shown in their place: the
// engine reports both alike, but only a load of its own that finishes without failing means
// the page is back.

namespace pane::detail {

class LoadTracker {
 public:
  // A built-in page is about to be loaded; the next start is its load.
  void expect_built_in_page() { page_pending_ = true; }
  // Whether the load that starts now is one of the view's own.
  bool started();
  void failed() { failed_ = true; }
  // Whether the load that finishes now brought the view's own page.
  bool finished() const { return !in_page_ && !failed_; }

 private:
  bool page_pending_ = false;
  bool in_page_ = false;
  bool failed_ = false;
};

}  // namespace pane::detail
