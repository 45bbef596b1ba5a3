/*
 * Checks the Z85 encoding against fixed vectors, then the form, freshness and comparison of call
 * keys.
 */
#include "bridge/call_key.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pane::detail {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  const std::uint8_t zeros[4] = {};
  EXPECT_EQ(z85_encode(zeros), "00000");
  // The largest value, 4294967295, is 85 * 50529027, so the last digit is 0; 50529027 leaves 12,
  // the c before it.
  const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(ones), "%nSc0");
  const std::uint8_t odd[3] = {1, 2, 3};
  EXPECT_THROW(z85_encode(odd), std::invalid_argument);
}

TEST(CallKey, IsTwentyZ85CharactersAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string key = make_call_key();
    ASSERT_EQ(key.size(), 20u);
    for (char c : key)
      EXPECT_NE(std::string_view("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:"
                                 "+=^!/*?&<>()[]{}@%$#")
                    .find(c),
                std::string_view::npos);
    // A set keeps one copy of equal keys, so a repeat would leave fewer than 64.
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(CallKey, ComparesWholeKeys) {
  EXPECT_TRUE(keys_equal("abc", "abc"));
  EXPECT_FALSE(keys_equal("abc", "abd"));
  // A matching prefix is not enough: unequal sizes decide at once.
  EXPECT_FALSE(keys_equal("abc", "ab"));
  EXPECT_FALSE(keys_equal("", "a"));
}

}  // namespace
}  // namespace pane::detail
