/*
 * Checks SemVer::parse in both directions: text it accepts must split into the expected fields and
 * print back unchanged, and malformed text must throw std::invalid_argument.
 */
#include "pane/semver.hpp"

#include <gtest/gtest.h>

namespace pane {
namespace {

TEST(SemVer, ParsesAndPrintsValidVersions) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // 18446744073709551615 is the largest 64-bit value and must parse; the rejection list holds that
  // number plus one, which must fail and not wrap to 0. Build parts keep their leading zeros, as
  // in 001.
  const Case cases[] = {
      {"0.1.0", 0, 1, 0, {}, {}},
      {"1.2.3-alpha.1", 1, 2, 3, {"alpha", "1"}, {}},
      {"1.2.3+build.5", 1, 2, 3, {}, {"build", "5"}},
      {"1.0.0-rc-1+001", 1, 0, 0, {"rc-1"}, {"001"}},
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SemVer v = SemVer::parse(c.text);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    EXPECT_EQ(v.pre_release, c.pre);
    EXPECT_EQ(v.build, c.build);
    EXPECT_EQ(v.to_string(), c.text);
  }
}

TEST(SemVer, RejectsInvalidText) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
        "v1.2.3", "18446744073709551616.0.0", " 1.2.3", "1.2.3-a_b"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(SemVer::parse(text), std::invalid_argument);
  }
}

}  // namespace
}  // namespace pane
