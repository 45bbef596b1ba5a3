/*
 * Checks admission and scope collection against one small table built afresh for each test. The
 * parameterized cases vary key, window, web view and origin one rule at a time and compare only
 * how many records admit the call. Separate tests then look at which record was handed on, at the
 * order and merging of scopes, and at a default-constructed table.
 */
#include "pane/access.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pane {
namespace {

// A record for web views alone passes an empty window list, as "plugin:view|only" does.
GrantRecord local_record(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                         std::optional<std::uint64_t> scope = std::nullopt) {
  return GrantRecord{.context = {.local = true, .url_pattern = {}},
                     .windows = std::move(windows),
                     .webviews = std::move(webviews),
                     .scope_id = scope};
}

// Takes no web-view patterns, so only the window list can name the caller in remote cases.
GrantRecord remote_record(std::string pattern, std::vector<std::string> windows,
                          std::optional<std::uint64_t> scope = std::nullopt) {
  return GrantRecord{.context = {.local = false, .url_pattern = std::move(pattern)},
                     .windows = std::move(windows),
                     .webviews = {},
                     .scope_id = scope};
}

// Changing an entry here can shift the expected counts in the case list as well as the scope
// tests, which rely on the ids and on the record order.
ResolvedAccess sample_table() {
  ResolvedAccess t;
  t.allowed["plugin:window|title"] = {local_record({"main"})};
  t.allowed["plugin:window|is_visible"] = {local_record({"main", "aux-*"})};
  t.allowed["plugin:view|only"] = {local_record({}, {"view-*"})};
  // The pattern has no trailing wildcard, so the URL must end in ".example.com"; anything after
  // the host, even a path, makes it fail.
  t.allowed["plugin:web|fetch"] = {remote_record("https://*.example.com", {"*"})};
  // One local and one remote record share this key, so a caller agrees with at most one of them.
  // Their different scope ids show which one was picked.
  t.allowed["plugin:opener|open_url"] = {local_record({"main"}, {}, 1),
                                         remote_record("https://app.example/*", {"main"}, 2)};
  // Denied wins over any allowing record, whoever calls.
  t.allowed["plugin:window|close"] = {local_record({"main"})};
  // This record fits no caller in the cases, so a refusal of the local "main" window can only come
  // from the key being listed as denied.
  t.denied["plugin:window|close"] = {remote_record("https://nowhere.invalid", {"nobody"})};
  // The JSON library reads a braced list of string-led pairs as an object, so this entry is
  // {"url": "a:*"} and not an array.
  t.command_scopes[1] = {.allow = {Json{{"url", "a:*"}}}, .deny = {}};
  t.command_scopes[2] = {.allow = {Json{{"url", "b:*"}}}, .deny = {Json{{"url", "b:x"}}}};
  t.global_scopes["opener"] = {.allow = {Json{{"url", "https://*"}}}, .deny = {}};
  return t;
}

const CallOrigin kLocal{.local = true, .url = {}};
CallOrigin remote(std::string url) { return CallOrigin{.local = false, .url = std::move(url)}; }

struct ResolveCase {
  const char* key;
  const char* window;
  const char* webview;
  CallOrigin origin;
  // Refusal is written as nullopt, not 0, because resolve does not return an empty list.
  std::optional<std::size_t> records;  // how many records admit; nothing when refused
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing case; without
// it the parameter would show as raw bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << c.key << " in " << c.window << "/" << c.webview << " from "
      << (c.origin.local ? "local" : c.origin.url);
}

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, ByKeyWindowWebviewAndOrigin) {
  const ResolveCase& c = GetParam();
  AccessTable table(sample_table());
  auto result = table.resolve(c.key, c.window, c.webview, c.origin);
  // Must be an ASSERT: it leaves the test on a mismatch, so `*c.records` below is never read while
  // empty.
  ASSERT_EQ(result.has_value(), c.records.has_value())
      << c.key << " from " << (c.origin.local ? "local" : c.origin.url) << " in " << c.window << "/"
      << c.webview;
  if (result) {
    EXPECT_EQ(result->size(), *c.records);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resolve,
    ::testing::Values(
        ResolveCase{"plugin:window|title", "main", "main", kLocal, 1},
        ResolveCase{"plugin:window|title", "Main", "main", kLocal, std::nullopt},
        ResolveCase{"plugin:window|title", "other", "other", kLocal, std::nullopt},
        ResolveCase{"plugin:window|title", "main", "main", remote("pane://localhost"),
                    std::nullopt},
        ResolveCase{"plugin:window|title", "main", "main", remote(""), std::nullopt},
        // Window patterns are globs.
        ResolveCase{"plugin:window|is_visible", "aux-1", "aux-1", kLocal, 1},
        ResolveCase{"plugin:window|is_visible", "aux", "aux", kLocal, std::nullopt},
        // A web-view pattern alone names the caller.
        ResolveCase{"plugin:view|only", "main", "view-2", kLocal, 1},
        ResolveCase{"plugin:view|only", "view-2", "main", kLocal, std::nullopt},
        // Remote contexts match the caller's URL, whole and case-sensitively.
        ResolveCase{"plugin:web|fetch", "w", "w", remote("https://a.example.com"), 1},
        ResolveCase{"plugin:web|fetch", "w", "w", remote("https://a.example.com.evil"),
                    std::nullopt},
        ResolveCase{"plugin:web|fetch", "w", "w", remote("HTTPS://a.example.com"), std::nullopt},
        ResolveCase{"plugin:web|fetch", "w", "w", kLocal, std::nullopt},
        // Only the records that agree with the caller are handed on.
        ResolveCase{"plugin:opener|open_url", "main", "main", kLocal, 1},
        ResolveCase{"plugin:opener|open_url", "main", "main", remote("https://app.example/x"), 1},
        ResolveCase{"plugin:opener|open_url", "main", "main", remote("https://app.example"),
                    std::nullopt},
        ResolveCase{"plugin:window|close", "main", "main", kLocal, std::nullopt},
        // Keys are matched exactly.
        ResolveCase{"plugin:window|title ", "main", "main", kLocal, std::nullopt},
        ResolveCase{"plugin:window|Title", "main", "main", kLocal, std::nullopt},
        ResolveCase{"", "main", "main", kLocal, std::nullopt}));

// The case list counts one record for the local and the remote caller alike, so only this test
// tells which of the two came back. The parameterized suite runs as "Cases/Resolve", so a
// "Resolve.*" filter selects this test alone.
TEST(Resolve, HandsOnTheAgreeingRecordWithItsScope) {
  AccessTable table(sample_table());
  auto local = table.resolve("plugin:opener|open_url", "main", "main", kLocal);
  ASSERT_TRUE(local);
  ASSERT_EQ(local->size(), 1u);
  EXPECT_TRUE((*local)[0].context.local);
  EXPECT_EQ((*local)[0].scope_id, std::optional<std::uint64_t>(1));
}

TEST(ScopesFor, CommandScopesInRecordOrderThenGlobal) {
  AccessTable table(sample_table());
  const auto& records = table.resolved().allowed.at("plugin:opener|open_url");
  // Passes scope ids 2, 1, 2. Mixing remote and local records is fine here, since scopes_for does
  // not check contexts again; that is left to resolve.
  ScopeValues scopes = table.scopes_for("opener", {records[1], records[0], records[1]});
  // Scope 2, then 1 (2 counted once), then the facility's global scope.
  EXPECT_EQ(scopes.allow, (std::vector<Json>{Json{{"url", "b:*"}}, Json{{"url", "a:*"}},
                                             Json{{"url", "https://*"}}}));
  EXPECT_EQ(scopes.deny, (std::vector<Json>{Json{{"url", "b:x"}}}));

  // With no grants the global scope still comes back, so scopes_for cannot stand in for an
  // admission check.
  ScopeValues global_only = table.scopes_for("opener", {});
  EXPECT_EQ(global_only.allow, (std::vector<Json>{Json{{"url", "https://*"}}}));
  EXPECT_TRUE(global_only.deny.empty());

  // Another facility sees neither the opener's global scope nor unknown scope ids.
  ScopeValues none = table.scopes_for("window", {local_record({"main"}, {}, 99)});
  EXPECT_TRUE(none.allow.empty());
  EXPECT_TRUE(none.deny.empty());
}

// Also covers that a default-constructed table has its shared state in place, since resolve
// dereferences it without a null check.
TEST(AccessTable, DefaultTableAdmitsNothing) {
  AccessTable table;
  EXPECT_FALSE(table.resolve("plugin:window|title", "main", "main", kLocal));
}

}  // namespace
}  // namespace pane
