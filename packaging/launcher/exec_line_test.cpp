/*
 * Feeds Exec lines and launcher arguments to the scanner and compares the status, the words and
 * the warning texts. A helper copies each C result into C++ containers and frees it, so the tests
 * compare plain values and own no C memory. One table holds lines that build, another holds
 * statuses for missing keys, missing commands and lengths around the limit, and the last test
 * packs the line to strain the array bounds.
 */
#include "exec_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// When `status` is not EXEC_LINE_OK, both lists stay empty.
struct Scan {
  exec_line_status status;
  std::vector<std::string> argv;
  std::vector<std::string> warnings;
};

// `raw` borrows the characters of `args`, so `args` must stay unchanged until the build returns;
// the scanner copies what it keeps.
Scan scan(const std::string& line, const std::vector<std::string>& args) {
  std::vector<const char*> raw;
  for (const auto& a : args) raw.push_back(a.c_str());
  exec_line_result result;
  Scan out{exec_line_build(line.c_str(), raw.data(), raw.size(), &result), {}, {}};
  // Returning without a free leaks nothing, because a failed build has already released its arrays
  // or never allocated them.
  if (out.status != EXEC_LINE_OK) return out;
  for (size_t i = 0; i < result.argc; i++) out.argv.emplace_back(result.argv[i]);
  EXPECT_EQ(result.argv[result.argc], nullptr);
  for (size_t i = 0; i < result.warning_count; i++) {
    char text[128];
    exec_line_format_warning(&result.warnings[i], text, sizeof text);
    out.warnings.emplace_back(text);
  }
  exec_line_free(&result);
  return out;
}

// Ends in a bare `%` so that the code letter can be appended directly.
const std::string kUnsupported = "WARNING: Desktop file field code %";
std::string unsupported(char c) { return kUnsupported + c + " is not currently supported\n"; }
std::string invalid(char c) {
  return std::string("WARNING: Invalid desktop file field code %") + c + "\n";
}

// `args` is what the launcher was started with; `argv` and `warnings` are the expected results,
// both in order.
struct Case {
  const char* name;
  std::string line;
  std::vector<std::string> args;
  std::vector<std::string> argv;
  std::vector<std::string> warnings;
};

// The rows pin how codes share the arguments. In "%f takes one, rest at end", `%f` is replaced by
// x, `--flag` is copied, and y, which no code took, comes last. Rows with `%i` or an unknown code
// show that a warning drops the word but neither fails the build nor uses up an argument.
TEST(ExecLine, BuildsArgumentLists) {
  const std::vector<Case> cases = {
      {"bare command", "Exec=vorix_release\n", {}, {"vorix_release"}, {}},
      {"bare command, arguments follow",
       "Exec=vorix_release",
       {"a", "b"},
       {"vorix_release", "a", "b"},
       {}},
      {"%U takes all", "Exec=app %U\n", {"1", "2", "3"}, {"app", "1", "2", "3"}, {}},
      {"%F takes all", "Exec=app %F", {"1", "2"}, {"app", "1", "2"}, {}},
      {"%U with none", "Exec=app %U", {}, {"app"}, {}},
      {"%f takes one, rest at end",
       "Exec=app %f --flag\n",
       {"x", "y"},
       {"app", "x", "--flag", "y"},
       {}},
      {"%u with none", "Exec=app %u --flag", {}, {"app", "--flag"}, {}},
      {"two %f", "Exec=app %f %f", {"x", "y", "z"}, {"app", "x", "y", "z"}, {}},
      {"%U after %f", "Exec=app %f mid %U", {"x", "y", "z"}, {"app", "x", "mid", "y", "z"}, {}},
      {"%i warns", "Exec=app %i", {"x"}, {"app", "x"}, {unsupported('i')}},
      {"%c and %k warn", "Exec=app %c %k", {}, {"app"}, {unsupported('c'), unsupported('k')}},
      {"unknown code", "Exec=app %z %U", {"x"}, {"app", "x"}, {invalid('z')}},
      {"%% is no escape here", "Exec=app %%", {}, {"app"}, {invalid('%')}},
      {"lone %", "Exec=app %", {}, {"app"}, {"WARNING: Invalid desktop file field code %\n"}},
      {"quoted code", "Exec=app \"%f\"", {"x", "y"}, {"app", "x", "y"}, {}},
      {"quotes stay, spaces inside kept", "Exec=app \"a b\" c", {}, {"app", "\"a b\"", "c"}, {}},
      {"quoted command", "Exec=\"my app\" %u", {"x"}, {"\"my app\"", "x"}, {}},
      {"code letter then more", "Exec=app %fxyz", {"x"}, {"app", "x"}, {}},
      {"percent inside a word", "Exec=app a%f", {"x"}, {"app", "a%f", "x"}, {}},
      {"doubled space makes no empty word", "Exec=app  a   b ", {}, {"app", "a", "b"}, {}},
      {"carriage return ends the line", "Exec=app a\r b\n", {}, {"app", "a"}, {}},
      {"newline ends the line", "Exec=app a\nnext line", {}, {"app", "a"}, {}},
      {"command word is a field code", "Exec=%f", {"x"}, {"%f", "x"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scan s = scan(c.line, c.args);
    // Fatal on purpose: after a failed build the lists are empty and comparing them would only add
    // noise. It also ends the test, so later rows do not run.
    ASSERT_EQ(s.status, EXEC_LINE_OK);
    EXPECT_EQ(s.argv, c.argv);
    EXPECT_EQ(s.warnings, c.warnings);
  }
}

TEST(ExecLine, RejectsBadLines) {
  // 5 characters of key and 250 of command make exactly 255, the longest accepted line; one more
  // `a` tips it over. The newline is not counted, so the same line passes with one.
  const std::string at_limit = "Exec=" + std::string(250, 'a');
  const struct {
    const char* name;
    std::string line;
    exec_line_status status;
  } cases[] = {
      {"no Exec= key", "Name=Vorix", EXEC_LINE_NOT_EXEC},
      {"key in other case", "exec=app", EXEC_LINE_NOT_EXEC},
      {"empty value", "Exec=\n", EXEC_LINE_NO_COMMAND},
      {"only spaces", "Exec=   ", EXEC_LINE_NO_COMMAND},
      {"256 characters", at_limit + "a", EXEC_LINE_TOO_LONG},
      {"256 characters before newline", at_limit + "a\n", EXEC_LINE_TOO_LONG},
      {"255 characters", at_limit, EXEC_LINE_OK},
      {"255 characters and newline", at_limit + "\n", EXEC_LINE_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.line, {}).status, c.status);
  }
}

// Both halves pass 300 launcher arguments on top of a packed line, so the argument array has to
// grow with the argument count and not just with the line.
TEST(ExecLine, MostWordsAndArgumentsFit) {
  // Single-letter words separated by single spaces: the densest line there is.
  std::string line = "Exec=a";
  while (line.size() + 2 <= EXEC_LINE_MAX) line += " %i";
  std::vector<std::string> args(300, "arg");
  Scan s = scan(line, args);
  ASSERT_EQ(s.status, EXEC_LINE_OK);
  EXPECT_EQ(s.argv.size(), 1 + args.size());
  // Each ` %i` adds 3 characters to the 6 of `Exec=a`, so the line reaches 255 and holds (255 - 6)
  // / 3 = 83 codes. Each gives a warning and no word, which leaves 1 + 300 words.
  EXPECT_EQ(s.warnings.size(), (line.size() - 6) / 3);
  line = "Exec=a";
  while (line.size() + 2 <= EXEC_LINE_MAX) line += " b";
  s = scan(line, args);
  ASSERT_EQ(s.status, EXEC_LINE_OK);
  // Each ` b` adds 2 characters, so the line stops at 254 with (254 - 6) / 2 = 124 words after the
  // command. The list then has 1 + 124 + 300 = 425 words, within the 429 slots the scanner
  // allocates.
  EXPECT_EQ(s.argv.size(), 1 + (line.size() - 6) / 2 + args.size());
}

}  // namespace
