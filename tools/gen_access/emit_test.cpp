/*
 * Checks the C++ written by the emitter, partly as text and partly by using tables and command
 * lists that were generated earlier and compiled into this test. The compiled tables are compared
 * with what `resolve` makes of the same catalogue and capability files at run time. The shipped
 * table then goes into an `AccessTable`, where `check_call` decides on calls by key, window and
 * origin, and the grants of an admitted call go on to the opener's URL check. A change to the
 * shipped files therefore needs the generated code rebuilt before these tests can agree.
 */
#include "emit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "access/call_check.hpp"
#include "access/origin.hpp"
#include "pane_access_gen_fixture_table.hpp"
#include "pane_access_gen_shipped_table.hpp"
#include "resolve.hpp"
#include "shipped_commands.hpp"
#include "test_files.hpp"
#include "url_scope.hpp"

namespace pane::access_gen {
namespace {

// The tables compiled into this test from the generated code equal what the resolver makes of
// the same files, so the emitter loses nothing on the way.
TEST(EmittedTable, ShippedTableMatchesTheResolver) {
  // Resolved afresh from the files, while `shipped_table()` was fixed when the test was built.
  ResolvedAccess expected = resolve(load_catalogue(test::shipped_catalogue_files()),
                                    load_capabilities(test::shipped_capability_files()));
  EXPECT_EQ(shipped_table(), expected);
  // Equals the 92 commands allowed by `core:default` plus the 2 allowed by `opener:default`. The
  // comparison above would also pass if both sides were short by the same keys, which this count
  // rules out.
  EXPECT_EQ(shipped_table().allowed.size(), 94u);
}

TEST(EmittedTable, OddScopeValuesAndRemoteRecordsSurvive) {
  ResolvedAccess expected =
      resolve(load_catalogue({test::testdata("fixture_catalogue.json")}),
              load_capabilities({test::testdata("fixture_capabilities.json")}));
  // Kept in a variable because the function returns a new table by value, and the references taken
  // below point into this one.
  ResolvedAccess emitted = fixture_table();
  EXPECT_EQ(emitted, expected);
  // Guard against both sides losing the same thing.
  ASSERT_EQ(emitted.command_scopes.size(), 2u);
  // The first scoped command in the container's order; `at` throws if the value is absent, where
  // `[]` would read past the end.
  const Json& odd = emitted.command_scopes.begin()->second.allow.at(0);
  EXPECT_EQ(odd.at("path"), "quote \" backslash \\ tab \t newline \n");
  EXPECT_EQ(odd.at("n"), -3);
  // The largest unsigned 64-bit number, 2^64 - 1. Written as a signed number or a double it would
  // not come back unchanged.
  EXPECT_EQ(odd.at("u").get<std::uint64_t>(), 18446744073709551615u);
  const Json& nested = emitted.command_scopes.begin()->second.allow.at(1);
  EXPECT_EQ(nested.at("utf8"), "Grüße, 日本");
  // Mixes the kinds of value and nests them. The empty object and the empty array must stay what
  // they are, since empty braces in C++ would build a null.
  EXPECT_EQ(nested.at("nested"), Json::parse(R"([[1, 2.5, true, null], {"empty": {}}, []])"));
  const Json& nul = emitted.command_scopes.begin()->second.allow.at(2);
  // The length 3 is given because a string built from the bare literal would end at the zero byte
  // and hold just `a`.
  EXPECT_EQ(nul.at("nul").get<std::string>(), std::string("a\0b", 3));
  EXPECT_EQ(nul.at("question"), "?\?=");
  EXPECT_TRUE(emitted.denied.contains("plugin:sample|erase"));
  EXPECT_EQ(emitted.allowed.at("plugin:sample|read").size(), 3u);
}

// `text` is a `std::string` so that it can hold a zero byte. `literal` is the expected source
// text, with its surrounding quotes.
struct LiteralCase {
  std::string text;
  const char* literal;
};

// Prints the escaped form, as the raw text may contain control characters.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.literal; }

class CppLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(CppLiteral, EscapesWhatCannotStandAsIs) {
  EXPECT_EQ(cpp_literal(GetParam().text), GetParam().literal);
}

// Bytes without a short escape become three octal digits: 0xc3 is 3*64 + 0*8 + 3, so `\303`, and
// 0x7f is `\177`. The fixed width matters for a zero byte followed by `1`: `\0001` reads as two
// characters, while `\01` would be one. Hex escapes would have the same trouble, as they take in
// any hex digits that follow.
INSTANTIATE_TEST_SUITE_P(Cases, CppLiteral,
                         ::testing::Values(LiteralCase{"main", "\"main\""}, LiteralCase{"", "\"\""},
                                           LiteralCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
                                           LiteralCase{"?\?=", "\"\\?\\?=\""},
                                           LiteralCase{std::string("\0"
                                                                   "1",
                                                                   2),
                                                       "\"\\0001\""},
                                           LiteralCase{"\xc3\xbc", "\"\\303\\274\""},
                                           LiteralCase{"\n\t\x7f", "\"\\n\\t\\177\""}));

TEST(EmitTableSource, RejectsNamesThatAreNotCpp) {
  // The name is written into C++ code, so every part between `::` must be an identifier. Empty
  // parts, a leading digit, a hyphen, a single colon and a space are covered, and source and
  // header must refuse the same names.
  for (const char* bad : {"", "1table", "a::", "::a", "a-b", "a:b", "a::b c"}) {
    EXPECT_THROW(emit_table_source(ResolvedAccess{}, bad, "x.hpp"), Error) << bad;
    EXPECT_THROW(emit_table_header(bad), Error) << bad;
  }
}

// The generated command lists agree with the catalogue they came from.
TEST(EmittedCommandLists, MatchTheCatalogue) {
  Catalogue catalogue = load_catalogue(test::shipped_catalogue_files());
  std::size_t facilities = 0;
  for (const auto& [key, entry] : catalogue.entries) {
    // An entry without commands gets no list, so it must not be counted. `core` is such an entry,
    // which is why looking it up below gives an empty result.
    if (entry.commands.empty()) continue;
    ++facilities;
    auto listed = shipped::facility_commands(entry.facility);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end()), entry.commands) << key;
  }
  // The loop finds lists that are missing or wrong; this count finds a facility that was generated
  // without being in the catalogue.
  EXPECT_EQ(shipped::kFacilities.size(), facilities);
  EXPECT_EQ(shipped::kWindowCommands.size(), 78u);
  EXPECT_EQ(shipped::kOpenerCommands.size(), 3u);
  EXPECT_TRUE(shipped::facility_commands("nothing").empty());
  EXPECT_TRUE(shipped::facility_commands("core").empty());
  // Fails the build and not the test, which holds the lookup to being usable in constant
  // expressions.
  static_assert(shipped::facility_commands("resources").size() == 1);
}

// What the shipped table lets pages do, by origin, window and key.
struct CallCase {
  // `plugin:<facility>|<command>` for a facility's command, or a bare name for one of the
  // program's own.
  const char* key;
  const char* window;
  std::optional<const char*> origin;  // the Origin header; nothing when missing
  bool admitted;
};

void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.key << " in " << c.window << " from " << c.origin.value_or("<missing>");
}

class ShippedCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(ShippedCalls, AdmitOrRefuse) {
  const CallCase& c = GetParam();
  AccessTable table(shipped_table());
  // Stays empty when the case has no origin, so that a missing header and the literal text `null`
  // reach `classify_origin` as different inputs.
  std::optional<std::string_view> header;
  if (c.origin) header = *c.origin;
  CallCheck check = check_call(table, c.key, c.window, c.window, classify_origin(header));
  EXPECT_EQ(check.admitted, c.admitted)
      << c.key << " from " << c.origin.value_or("<missing>") << " in " << c.window;
  // An admitted call must leave the refusal empty, so callers never see a message beside a
  // success.
  EXPECT_EQ(check.refusal, c.admitted ? "" : not_allowed_message(c.key));
}

// The cases hold plain C strings, so `data()` drops the length and the constant has to end in a
// zero byte.
constexpr const char* kAsset = pane::detail::kAssetSchemeOrigin.data();
constexpr const char* kChat = "https://vorix.tolvane.com";
constexpr const char* kLoopback = "http://127.0.0.1:8000";

// The first row is the admitted call, and the following rows change its command, window or origin
// one at a time. A port after the host is enough to be refused, and loopback counts as remote.
// `greet` is admitted in `other` too, so the window does not matter for the program's own
// commands. `__channel__` is no facility of the shipped catalogue, yet its `fetch` is admitted for
// a local page.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShippedCalls,
    ::testing::Values(
        CallCase{"plugin:window|title", "main", kAsset, true},
        CallCase{"plugin:window|set_title", "main", kAsset, false},
        CallCase{"plugin:window|title", "other", kAsset, false},
        CallCase{"plugin:window|title", "main", kChat, false},
        CallCase{"plugin:window|title", "main", kLoopback, false},
        CallCase{"plugin:window|title", "main", "null", false},
        CallCase{"plugin:window|title", "main", std::nullopt, false},
        CallCase{"plugin:window|title", "main", "pane://localhost:8080", false},
        // The program's own commands are unchecked for local pages only.
        CallCase{"greet", "main", kAsset, true}, CallCase{"greet", "other", kAsset, true},
        CallCase{"foo", "main", kAsset, true}, CallCase{"greet", "main", kChat, false},
        CallCase{"greet", "main", kLoopback, false}, CallCase{"greet", "main", "null", false},
        CallCase{"greet", "main", std::nullopt, false},
        // The table is consulted before any facility is looked up.
        CallCase{"plugin:nothing|x", "main", kAsset, false},
        CallCase{"plugin:tray|new", "main", kAsset, true},
        CallCase{"plugin:tray|new", "main", kChat, false},
        CallCase{"plugin:opener|open_path", "main", kAsset, false},
        CallCase{"plugin:opener|open_url", "main", kAsset, true},
        CallCase{"plugin:opener|open_url", "main", kChat, false},
        CallCase{"plugin:opener|reveal_item_in_dir", "main", kAsset, true},
        CallCase{"plugin:app|framework_version", "main", kAsset, true},
        CallCase{"plugin:app|app_hide", "main", kAsset, false},
        CallCase{"plugin:webview|create_webview", "main", kAsset, false},
        CallCase{"plugin:__channel__|fetch", "main", kAsset, true}));

TEST(ShippedCalls, EveryGrantedKeyOnlyFromLocalPagesInMain) {
  AccessTable table(shipped_table());
  const CallOrigin local = classify_origin(kAsset);
  // If this origin were not local, the refusals at the end of the loop would prove nothing about
  // windows.
  ASSERT_TRUE(local.local);
  for (const auto& [key, records] : table.resolved().allowed) {
    CallCheck check = check_call(table, key, "main", "main", local);
    EXPECT_TRUE(check.admitted) << key;
    EXPECT_EQ(check.target.kind, CommandKind::Facility) << key;
    // Puts the parsed parts together again, so `plugin:window|title` must have split into `window`
    // and `title` with nothing lost.
    EXPECT_EQ("plugin:" + check.target.facility + "|" + check.target.command, key);
    EXPECT_EQ(check.grants.size(), 1u) << key;
    // Window names must match exactly: another case, a longer name with the same start and an
    // empty name are all refused.
    for (const char* window : {"Main", "main2", "", "other"}) {
      EXPECT_FALSE(check_call(table, key, window, window, local).admitted) << key << " " << window;
    }
  }
}

TEST(ShippedCalls, RemotePagesAreNeverAdmitted) {
  AccessTable table(shipped_table());
  // Besides the granted keys this tries the program's own commands, an empty key and a facility
  // that does not exist, none of which may be let through for a remote page.
  std::vector<std::string> keys{"greet", "foo", "", "plugin:nothing|x"};
  for (const auto& [key, records] : table.resolved().allowed) keys.push_back(key);
  const std::vector<std::optional<std::string_view>> origins{
      kChat, kLoopback, "null", std::nullopt, "", "pane://localhost.evil", "http://localhost"};
  for (const auto& header : origins) {
    const CallOrigin origin = classify_origin(header);
    ASSERT_FALSE(origin.local) << header.value_or("<missing>");
    for (const std::string& key : keys) {
      for (const char* window : {"main", "other"}) {
        CallCheck check = check_call(table, key, window, window, origin);
        EXPECT_FALSE(check.admitted) << key << " from " << header.value_or("<missing>");
        // Spelled out here, where the case table above uses `not_allowed_message`, so that the
        // wording itself is pinned. An empty key leaves two spaces after `Command`.
        EXPECT_EQ(check.refusal, "Command " + key + " not allowed by ACL");
      }
    }
  }
}

// The opener's URL scope as the shipped table gives it to an admitted open_url call.
struct OpenCase {
  // An empty `refusal` means the URL may be opened; otherwise it is the full text expected.
  const char* url;
  std::optional<const char*> with;
  std::optional<std::string> refusal;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.url << (c.with ? " with " : "") << c.with.value_or("");
}

class ShippedOpenUrl : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ShippedOpenUrl, OpensOnlyTheDefaultUrls) {
  const OpenCase& c = GetParam();
  AccessTable table(shipped_table());
  // The scope is reached through the grants of this call, so the call has to be admitted before
  // the URL can be checked.
  CallCheck check =
      check_call(table, "plugin:opener|open_url", "main", "main", classify_origin(kAsset));
  ASSERT_TRUE(check.admitted);
  std::optional<std::string_view> with;
  if (c.with) with = *c.with;
  EXPECT_EQ(opener::check_open_url(table, check.grants, c.url, with), c.refusal) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShippedOpenUrl,
    ::testing::Values(OpenCase{"https://example.com/page", std::nullopt, std::nullopt},
                      OpenCase{"http://example.com", std::nullopt, std::nullopt},
                      OpenCase{"mailto:ann@example.com", std::nullopt, std::nullopt},
                      OpenCase{"tel:123", std::nullopt, std::nullopt},
                      OpenCase{"HTTPS://EXAMPLE.COM/PAGE", std::nullopt,
                               "Not allowed to open url HTTPS://EXAMPLE.COM/PAGE"},
                      OpenCase{"file:///etc/passwd", std::nullopt,
                               "Not allowed to open url file:///etc/passwd"},
                      OpenCase{"https://example.com/page", "firefox",
                               "Not allowed to open url https://example.com/page with firefox"}));

}  // namespace
}  // namespace pane::access_gen
