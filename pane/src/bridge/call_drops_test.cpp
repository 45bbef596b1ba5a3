#include "bridge/call_drops.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

using namespace std::chrono_literals;
constexpr const char* kFirst = "pane: dropped a page call that did not carry this run's call key\n";

TEST(DropNotice, OneLineThenAtMostOneASecondWithACount) {
  DropNotice notice;
  const auto t0 = DropNotice::Clock::time_point{} + 100s;
  EXPECT_FALSE(notice.due());
  EXPECT_EQ(notice.dropped(t0), kFirst);
  EXPECT_FALSE(notice.due());
  // A flood within the second writes nothing more, but keeps count.
  for (int i = 0; i < 99999; ++i) EXPECT_FALSE(notice.dropped(t0 + 500ms));
  EXPECT_EQ(notice.due(), t0 + 1s);
  EXPECT_FALSE(notice.flush(t0 + 999ms));
  EXPECT_EQ(notice.flush(t0 + 1s),
            "pane: dropped 99999 more page calls that did not carry this run's call key\n");
  EXPECT_FALSE(notice.flush(t0 + 5s));
  EXPECT_FALSE(notice.due());
  // A drop after a quiet spell is told at once, with its own count.
  EXPECT_EQ(notice.dropped(t0 + 7s),
            "pane: dropped 1 more page call that did not carry this run's call key\n");
  EXPECT_FALSE(notice.dropped(t0 + 7500ms));
  EXPECT_EQ(notice.due(), t0 + 8s);
}

}  // namespace
}  // namespace pane::detail
