/*
 * Runs glob patterns against texts and checks that a match covers the whole text and respects
 * case. The table holds the literal, star and other operator cases, and a separate test covers a
 * pattern with an embedded NUL.
 */
#include "pane/glob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pane {
namespace {

struct GlobCase {
  const char* pattern;
  // A std::string with an explicit length can hold a NUL, which a `const char*` would end at.
  std::string text;
  bool matches;
};

// PrintToString escapes the text, so an embedded NUL shows up in the test output.
void PrintTo(const GlobCase& c, std::ostream* os) {
  *os << c.pattern << " vs " << ::testing::PrintToString(c.text);
}

class GlobMatch : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, WholeTextCaseSensitive) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    ::testing::Values(
        // Literal labels match only themselves, in full and in the same case.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
        GlobCase{"main", "main2", false}, GlobCase{"main", "mai", false},
        GlobCase{"main", "", false}, GlobCase{"", "", true}, GlobCase{"", "main", false},
        // `*` runs across slashes, dots and the empty text.
        GlobCase{"https://*", "https://example.com/a/b?c#d", true},
        GlobCase{"https://*", "https://", true},
        GlobCase{"https://*", "HTTPS://example.com", false},
        GlobCase{"https://*", "http://example.com", false},
        GlobCase{"https://*", " https://example.com", false}, GlobCase{"*", "", true},
        GlobCase{"*", ".hidden/x", true}, GlobCase{"a*c", "a/b/c", true},
        GlobCase{"a*c", "a/b/cd", false}, GlobCase{"mailto:*", "mailto:ann@example.com", true},
        GlobCase{"mailto:*", "file:///etc/passwd", false},
        // The other operators.
        GlobCase{"win-?", "win-1", true}, GlobCase{"win-?", "win-12", false},
        GlobCase{"win-[0-9]", "win-7", true}, GlobCase{"win-[!0-9]", "win-7", false},
        GlobCase{"a\\*", "a*", true}, GlobCase{"a\\*", "ab", false},
        // A NUL never lets a prefix stand for the whole text.
        GlobCase{"https://*", std::string("https://a\0b", 11), false},
        GlobCase{"main", std::string("main\0x", 6), false}));

TEST(GlobMatch, PatternWithNulNeverMatches) {
  // The length 5 keeps the bytes after the NUL in the view. Cut at the NUL, as a C string is, the
  // pattern would be `ma` and would match.
  EXPECT_FALSE(glob_match(std::string_view("ma\0in", 5), "ma"));
}

}  // namespace
}  // namespace pane
