/*
 * Draws several waits in a row from one object and compares the whole sequence. Each draw advances
 * the object, so the order of the calls matters.
 */
#include "recovery/retry_backoff.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pane::detail {
namespace {

using namespace std::chrono_literals;

std::vector<long> take(RetryBackoff& b, int n) {
  std::vector<long> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<long>(b.next().count()));
  return out;
}

TEST(RetryBackoff, DoublesUpToTheCeilingAndStartsOverAfterReset) {
  RetryBackoff b;
  // The sixth wait would be 32000 and is cut to 30000, where it stays.
  EXPECT_EQ(take(b, 8), (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  b.reset();
  EXPECT_EQ(take(b, 2), (std::vector<long>{1000, 2000}));
}

TEST(RetryBackoff, ACeilingBelowTheFirstWaitIsTheFirstWait) {
  RetryBackoff b(5s, 1s);
  // The ceiling of 1 s is raised to 5 s, so 5 s doubled to 10 s is cut back to 5 s.
  EXPECT_EQ(take(b, 3), (std::vector<long>{5000, 5000, 5000}));
}

}  // namespace
}  // namespace pane::detail
