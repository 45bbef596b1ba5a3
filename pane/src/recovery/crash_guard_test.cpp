#include "recovery/crash_guard.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

using namespace std::chrono_literals;
using A = CrashGuard::Action;

TEST(CrashGuard, ReloadsOnceThenAsksWhenTheProcessEndsAgainWithinTheWindow) {
  CrashGuard guard;
  const auto t0 = CrashGuard::Clock::time_point{} + 1h;
  EXPECT_EQ(guard.on_crash(t0), A::Reload);
  EXPECT_EQ(guard.on_crash(t0 + 59s), A::AskUser);
  // Still soon after the last one: the user is asked again rather than the page spinning.
  EXPECT_EQ(guard.on_crash(t0 + 100s), A::AskUser);
  // A quiet minute since the last end: reload by itself again.
  EXPECT_EQ(guard.on_crash(t0 + 161s), A::Reload);
  EXPECT_EQ(guard.on_crash(t0 + 161s + 60s), A::Reload);
}

}  // namespace
}  // namespace pane::detail
