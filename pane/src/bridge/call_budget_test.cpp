/*
 * Drives CallBudget with invented times counted from t0, so the tests never sleep and the results
 * do not depend on the machine's speed.
 */
#include "bridge/call_budget.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pane::detail {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  std::chrono::milliseconds at;  // since the start
  int tries;
  int taken;
};

TEST(CallBudget, GivesABurstThenTheRate) {
  const auto t0 = CallBudget::Clock::time_point{} + 10h;
  // 100 a second, bursts of 20.
  CallBudget budget(100, 20, t0);
  // The steps share one budget, so their order matters. At 15 ms the bucket holds 0.5, which is
  // refused but kept, and the 0.5 earned by 20 ms completes the token.
  const std::vector<Case> steps = {
      {"the burst", 0ms, 25, 20},
      {"nothing left at once", 0ms, 5, 0},
      {"a token every 10 ms", 10ms, 3, 1},
      {"half a token is none", 15ms, 1, 0},
      {"the other half", 20ms, 1, 1},
      {"a long pause refills to the burst only", 60s, 100, 20},
      {"time going back gives nothing", 59s, 5, 0},
  };
  for (const Case& s : steps) {
    SCOPED_TRACE(s.name);
    int taken = 0;
    for (int i = 0; i < s.tries; ++i) taken += budget.take(t0 + s.at) ? 1 : 0;
    EXPECT_EQ(taken, s.taken);
  }
}

TEST(CallBudget, TellsHowLongUntilTheNextToken) {
  const auto t0 = CallBudget::Clock::time_point{} + 10h;
  CallBudget budget(100, 2, t0);
  EXPECT_EQ(budget.wait(t0), CallBudget::Clock::duration::zero());
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0));
  // Rounded up, so waiting that long always finds the token.
  EXPECT_GE(budget.wait(t0), 10ms);
  // The microsecond of slack leaves room for floating-point error that the rounding up turns into
  // an extra tick.
  EXPECT_LE(budget.wait(t0), 10ms + 1us);
  EXPECT_GE(budget.wait(t0 + 4ms), 6ms);
  EXPECT_LE(budget.wait(t0 + 4ms), 6ms + 1us);
  // The waits at 4 ms already credited 0.4, so this try sees 0.9.
  EXPECT_FALSE(budget.take(t0 + 9ms));
  EXPECT_TRUE(budget.take(t0 + 10ms));
}

}  // namespace
}  // namespace pane::detail
