#include "recovery/load_tracker.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

TEST(LoadTracker, OnlyTheViewsOwnSuccessfulLoadsCount) {
  LoadTracker t;
  // A plain load.
  EXPECT_TRUE(t.started());
  EXPECT_TRUE(t.finished());
  // A failed load, then the built-in page shown in its place: neither brings the page back.
  EXPECT_TRUE(t.started());
  t.failed();
  t.expect_built_in_page();
  EXPECT_FALSE(t.finished());
  EXPECT_FALSE(t.started());
  EXPECT_FALSE(t.finished());
  // The next try is the view's own again, and it succeeds.
  EXPECT_TRUE(t.started());
  EXPECT_TRUE(t.finished());
  // A failure that is shown nothing for still does not count as a success.
  EXPECT_TRUE(t.started());
  t.failed();
  EXPECT_FALSE(t.finished());
}

}  // namespace
}  // namespace pane::detail
