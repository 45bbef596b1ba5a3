#include "guards/drop_guard.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

using namespace std::chrono_literals;

TEST(DropGuard, RefusesLoadsOfWhatWasJustDropped) {
  DropGuard guard;
  const auto t0 = DropGuard::Clock::time_point{} + 1h;
  EXPECT_FALSE(guard.started_by_drop("file:///tmp/a.txt", t0));
  guard.remember({"file:///tmp/a%20b.txt", "https://Example.test", " https://x.test/p \n"}, t0);
  EXPECT_TRUE(guard.started_by_drop("file:///tmp/a%20b.txt", t0 + 1s));
  // The engine loads the address normalised.
  EXPECT_TRUE(guard.started_by_drop("https://example.test/", t0 + 1s));
  EXPECT_TRUE(guard.started_by_drop("https://x.test/p", t0 + 1s));
  // Anything else, and the same address later, is the page's own navigation.
  EXPECT_FALSE(guard.started_by_drop("https://chat.example.test/chat.html", t0 + 1s));
  EXPECT_FALSE(guard.started_by_drop("file:///tmp/a%20b.txt", t0 + 10s));
  // A new drop replaces what the last one carried.
  guard.remember({"file:///tmp/c.txt"}, t0 + 20s);
  EXPECT_FALSE(guard.started_by_drop("file:///tmp/a%20b.txt", t0 + 21s));
  EXPECT_TRUE(guard.started_by_drop("file:///tmp/c.txt", t0 + 21s));
}

}  // namespace
}  // namespace pane::detail
