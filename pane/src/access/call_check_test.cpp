/*
 * Checks how command keys are split, which calls the access check admits, and the exact refusal
 * texts. The check cases run against a small table built afresh for each case, so no case depends
 * on another. Each one compares the decision, the number of records handed back, the refusal text
 * and the kind of target. Two plain tests at the end look closer at one admitted call and at the
 * message functions.
 */
#include "access/call_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pane {
namespace {

struct KeyCase {
  const char* key;
  CommandKind kind;
  const char* facility;
  const char* command;
};

// googletest finds this overload by argument-dependent lookup and prints the key as the
// parameter's value; without it a failing case would show the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key; }

class ParseCommandKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ParseCommandKey, SplitsFacilityKeysAtTheFirstBar) {
  const KeyCase& c = GetParam();
  CommandKey key = parse_command_key(c.key);
  EXPECT_EQ(key.kind, c.kind) << c.key;
  EXPECT_EQ(key.facility, c.facility) << c.key;
  EXPECT_EQ(key.command, c.command) << c.key;
}

// In `plugin:a|b|c` the text after the seven-character prefix is `a|b|c`; its first bar is at
// index 1, which leaves facility `a` and command `b|c`. The prefix is compared case-sensitively,
// so `Plugin:window|title` stays whole as an application command.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandKey,
    ::testing::Values(KeyCase{"greet", CommandKind::App, "", "greet"},
                      KeyCase{"", CommandKind::App, "", ""},
                      KeyCase{"Plugin:window|title", CommandKind::App, "", "Plugin:window|title"},
                      KeyCase{"plugin:window|title", CommandKind::Facility, "window", "title"},
                      KeyCase{"plugin:window", CommandKind::Facility, "window", ""},
                      KeyCase{"plugin:|x", CommandKind::Facility, "", "x"},
                      KeyCase{"plugin:", CommandKind::Facility, "", ""},
                      KeyCase{"plugin:a|b|c", CommandKind::Facility, "a", "b|c"},
                      KeyCase{"plugin:__channel__|fetch", CommandKind::Facility, "__channel__",
                              "fetch"}));

// A record for local callers in window `main`. The table holds copies of it, and the last check
// test compares an admitted record with a fresh one, so a change here moves both sides together.
GrantRecord main_record() {
  return GrantRecord{.context = {.local = true, .url_pattern = {}},
                     .windows = {"main"},
                     .webviews = {},
                     .scope_id = std::nullopt};
}

// `greet` is listed although local callers don't need it: that shows that records found for a
// local application command are still handed back. `plugin:web|fetch` is the one entry for remote
// callers, bound to a URL pattern.
AccessTable sample_table() {
  ResolvedAccess t;
  t.allowed["plugin:window|title"] = {main_record()};
  t.allowed["plugin:tray|new"] = {main_record()};
  t.allowed["plugin:web|fetch"] = {
      GrantRecord{.context = {.local = false, .url_pattern = "https://app.example/*"},
                  .windows = {"main"},
                  .webviews = {},
                  .scope_id = std::nullopt}};
  t.allowed["greet"] = {main_record()};
  return AccessTable(std::move(t));
}

const CallOrigin kLocal{.local = true, .url = {}};
const CallOrigin kChat{.local = false, .url = "https://vorix.tolvane.com"};
const CallOrigin kApp{.local = false, .url = "https://app.example/chat"};

struct CheckCase {
  const char* key;
  const char* window;
  CallOrigin origin;
  bool admitted;
  std::size_t grants;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.key << " in " << c.window << " from " << (c.origin.local ? "local" : c.origin.url);
}

class CheckCall : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckCall, AdmitsOrRefusesWithTheKeyAsSent) {
  const CheckCase& c = GetParam();
  // The window label also serves as the webview label. The sample records name no webviews, so the
  // window list is what these cases exercise.
  CallCheck check = check_call(sample_table(), c.key, c.window, c.window, c.origin);
  const std::string who =
      std::string(c.key) + " from " + (c.origin.local ? "local" : c.origin.url) + " in " + c.window;
  EXPECT_EQ(check.admitted, c.admitted) << who;
  EXPECT_EQ(check.grants.size(), c.grants) << who;
  // An admitted call must leave the refusal empty; a refused one must quote the whole key, prefix
  // included, not the split command name.
  EXPECT_EQ(check.refusal, c.admitted ? "" : not_allowed_message(c.key)) << who;
  EXPECT_EQ(check.target.kind, parse_command_key(c.key).kind) << who;
}

// `greet` shows the three outcomes: local in `main` it is admitted with one record, local in
// `other` it is admitted with none, and from a remote page it is refused, since its only record is
// for local callers. `plugin:window|title|x` is refused because the table has no entry under that
// full key.
INSTANTIATE_TEST_SUITE_P(Cases, CheckCall,
                         ::testing::Values(
                             // Facility commands always need a record.
                             CheckCase{"plugin:window|title", "main", kLocal, true, 1},
                             CheckCase{"plugin:window|set_title", "main", kLocal, false, 0},
                             CheckCase{"plugin:window|title", "other", kLocal, false, 0},
                             CheckCase{"plugin:window|title", "main", kChat, false, 0},
                             CheckCase{"plugin:window|title|x", "main", kLocal, false, 0},
                             CheckCase{"plugin:window", "main", kLocal, false, 0},
                             // The table is asked before anyone looks for the facility.
                             CheckCase{"plugin:nothing|x", "main", kLocal, false, 0},
                             CheckCase{"plugin:tray|new", "main", kLocal, true, 1},
                             CheckCase{"plugin:web|fetch", "main", kApp, true, 1},
                             CheckCase{"plugin:web|fetch", "main", kChat, false, 0},
                             // Application commands count only for remote callers.
                             CheckCase{"greet", "main", kLocal, true, 1},
                             CheckCase{"greet", "other", kLocal, true, 0},
                             CheckCase{"foo", "main", kLocal, true, 0},
                             CheckCase{"Plugin:window|title", "main", kLocal, true, 0},
                             CheckCase{"greet", "main", kChat, false, 0},
                             CheckCase{"foo", "main", kChat, false, 0},
                             // The channel-data command needs no grant.
                             CheckCase{"plugin:__channel__|fetch", "main", kLocal, true, 0},
                             CheckCase{"plugin:__channel__|fetch", "other", kChat, true, 0},
                             CheckCase{"plugin:__channel__|fetchx", "main", kLocal, false, 0}));

TEST(CheckCall, AdmittedFacilityCallNamesItsTarget) {
  CallCheck check = check_call(sample_table(), "plugin:window|title", "main", "main", kLocal);
  // Fatal on purpose, like the size check below: the later lines would mean nothing for a refused
  // call, and indexing an empty grants vector is undefined.
  ASSERT_TRUE(check.admitted);
  EXPECT_EQ(check.target.kind, CommandKind::Facility);
  EXPECT_EQ(check.target.facility, "window");
  EXPECT_EQ(check.target.command, "title");
  ASSERT_EQ(check.grants.size(), 1u);
  EXPECT_EQ(check.grants[0], main_record());
}

TEST(RefusalTexts, FillTheirPlaceholder) {
  EXPECT_EQ(not_allowed_message("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(not_allowed_message("greet"), "Command greet not allowed by ACL");
  EXPECT_EQ(facility_not_found_message("tray"), "plugin tray not found");
  EXPECT_EQ(command_not_found_message("foo"), "Command foo not found");
  // An empty name leaves two spaces in a row; the text is not tidied up.
  EXPECT_EQ(command_not_found_message(""), "Command  not found");
}

}  // namespace
}  // namespace pane
