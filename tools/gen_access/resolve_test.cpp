/*
 * Tests grant resolution at two levels. The ShippedTable tests and BadGrantFile load real files
 * through test_files.hpp, while the others parse small in-memory grants against
 * sample_catalogue(). The helpers grant() and with() build and alter JSON documents, and
 * capability() sends them through parse_capability, so parsing and resolving are exercised
 * together. Failure cases compare parts of the message that test::error_of catches.
 */
#include "resolve.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.hpp"

namespace pane::access_gen {
namespace {

// The 94 keys the shipped grant opens, as the product defines them.
const std::vector<std::string>& expected_keys() {
  // Built on the first call and kept, so the returned reference stays valid for the whole run.
  static const std::vector<std::string> keys = [] {
    const std::vector<std::pair<std::string, std::string>> by_facility = {
        {"app",
         "bundle_type identifier name register_listener remove_listener "
         "supports_multiple_windows framework_version version"},
        {"event", "emit emit_to listen unlisten"},
        {"image", "from_bytes from_path new rgba size"},
        {"menu",
         "append create_default get insert is_checked is_enabled items new popup prepend remove "
         "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
         "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
         "set_text text"},
        {"opener", "open_url reveal_item_in_dir"},
        {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
        {"resources", "close"},
        {"tray",
         "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
         "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip "
         "set_visible"},
        {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
        {"window",
         "activity_name available_monitors current_monitor cursor_position get_all_windows "
         "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
         "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
         "is_minimizable is_minimized is_resizable is_visible monitor_from_point "
         "outer_position outer_size primary_monitor scale_factor scene_identifier theme title"},
    };
    std::vector<std::string> out;
    for (const auto& [facility, commands] : by_facility) {
      std::size_t start = 0;
      // Splits on single spaces. For `close`, find() returns npos, end becomes 5, the key
      // `plugin:resources|close` is added, and start = 6 ends the loop. The string pieces above
      // therefore need their trailing spaces, or two names would fuse.
      while (start < commands.size()) {
        std::size_t end = commands.find(' ', start);
        if (end == std::string::npos) end = commands.size();
        out.push_back("plugin:" + facility + "|" + commands.substr(start, end - start));
        start = end + 1;
      }
    }
    // The lists above are not fully in order (`framework_version` follows
    // `supports_multiple_windows`), while the test compares whole sequences with the table's keys.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return keys;
}

ResolvedAccess shipped_resolved() {
  return resolve(load_catalogue(test::shipped_catalogue_files()),
                 load_capabilities(test::shipped_capability_files()));
}

TEST(ShippedTable, AllowsExactlyTheNinetyFourKeysToLocalPagesInMain) {
  ResolvedAccess table = shipped_resolved();
  std::vector<std::string> keys;
  for (const auto& [key, records] : table.allowed) keys.push_back(key);
  // Checks the expected list itself first, so a name lost from it is reported as such and not as a
  // difference in the table.
  ASSERT_EQ(expected_keys().size(), 94u);
  EXPECT_EQ(keys, expected_keys());

  // No web views and no scope id: the grant is by window alone, and none of the commands carries a
  // command scope.
  const GrantRecord expected{.context = {.local = true, .url_pattern = {}},
                             .windows = {"main"},
                             .webviews = {},
                             .scope_id = std::nullopt};
  for (const auto& [key, records] : table.allowed) {
    // Comparing the whole list also proves that each key has one record, not merely that the
    // expected one is present.
    EXPECT_EQ(records, std::vector<GrantRecord>{expected}) << key;
  }
}

TEST(ShippedTable, HasOnlyTheOpenersGlobalScope) {
  ResolvedAccess table = shipped_resolved();
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  ASSERT_EQ(table.global_scopes.size(), 1u);
  ASSERT_TRUE(table.global_scopes.contains("opener"));
  const ScopeValues& opener = table.global_scopes.at("opener");
  // The comparison depends on order: add_unique appends values as they are met, so reordering them
  // in the catalogue changes this result.
  EXPECT_EQ(opener.allow,
            (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                               Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

// A small catalogue to resolve grants against.
Catalogue sample_catalogue() {
  // Declares only `allow-go-far` and `everywhere`; names such as `allow-go` and `deny-peek` used
  // below come from the command list. The key `core:x` gives the facility `x`, hence table keys
  // like `plugin:x|go`. `everywhere` has a scope but no commands, which makes it the route to the
  // global scope.
  return parse_catalogue({Source{
      "x.json",
      Json{{"key", "core:x"},
           {"commands", {"go", "stop", "peek"}},
           {"permissions",
            {{"allow-go-far",
              {{"commands", {{"allow", {"go"}}}}, {"scope", {{"allow", {Json{{"to", "far"}}}}}}}},
             {"everywhere", {{"scope", {{"deny", {Json{{"to", "home"}}}}}}}}}},
           {"default", {"allow-go", "allow-peek", "everywhere"}}}}});
}

// The name `grant.json` stands in for a file name and appears in the expected error messages.
Capability capability(Json doc) { return parse_capability(Source{"grant.json", std::move(doc)}); }

// `local` is left out, so these grants apply to local pages by default.
Json grant(Json permissions) {
  return Json{{"identifier", "g"}, {"windows", {"main"}}, {"permissions", std::move(permissions)}};
}

TEST(Resolve, ContextsFromLocalAndRemoteUrls) {
  Json doc = grant({"core:x:allow-go"});
  doc["remote"] = {{"urls", {"https://*.example.com", "http://127.0.0.1:*"}}};
  ResolvedAccess both = resolve(sample_catalogue(), {capability(doc)});
  const auto& records = both.allowed.at("plugin:x|go");
  // One permission for one command gives three records: the local page, then the two URLs in the
  // order written.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].context.local);
  EXPECT_EQ(records[1].context.local, false);
  EXPECT_EQ(records[1].context.url_pattern, "https://*.example.com");
  EXPECT_EQ(records[2].context.url_pattern, "http://127.0.0.1:*");

  // Turning local pages off removes the first record and moves the URL records up, so index 0 is
  // now remote.
  doc["local"] = false;
  ResolvedAccess remote_only = resolve(sample_catalogue(), {capability(doc)});
  ASSERT_EQ(remote_only.allowed.at("plugin:x|go").size(), 2u);
  EXPECT_FALSE(remote_only.allowed.at("plugin:x|go")[0].context.local);
}

TEST(Resolve, ScopesGoToCommandsOrToTheFacility) {
  // Covers each destination in one grant. The default set gives plain records for `go` and `peek`
  // and a global deny; `allow-go-far` takes command scope 1 from its own values; `allow-stop` has
  // none, but the grant's `door` value gives it scope 2; `deny-peek` fills the denied map.
  Json doc = grant({"core:x:default", "core:x:allow-go-far",
                    Json{{"identifier", "core:x:allow-stop"}, {"allow", {Json{{"to", "door"}}}}},
                    "core:x:deny-peek"});
  ResolvedAccess table = resolve(sample_catalogue(), {capability(doc)});

  // allow-go and allow-go-far both name `go`: one plain record, one with the command scope.
  const auto& go = table.allowed.at("plugin:x|go");
  ASSERT_EQ(go.size(), 2u);
  EXPECT_FALSE(go[0].scope_id);
  ASSERT_TRUE(go[1].scope_id);
  EXPECT_EQ(table.command_scopes.at(*go[1].scope_id).allow,
            (std::vector<Json>{Json{{"to", "far"}}}));

  const auto& stop = table.allowed.at("plugin:x|stop");
  ASSERT_EQ(stop.size(), 1u);
  ASSERT_TRUE(stop[0].scope_id);
  // Scopes of separate permissions must not share an id, or `go` would also accept `door`.
  EXPECT_NE(*stop[0].scope_id, *go[1].scope_id);
  EXPECT_EQ(table.command_scopes.at(*stop[0].scope_id).allow,
            (std::vector<Json>{Json{{"to", "door"}}}));
  EXPECT_EQ(table.command_scopes.size(), 2u);

  // A permission that names no command scopes the whole facility.
  ASSERT_TRUE(table.global_scopes.contains("x"));
  EXPECT_EQ(table.global_scopes.at("x").deny, (std::vector<Json>{Json{{"to", "home"}}}));
  EXPECT_TRUE(table.global_scopes.at("x").allow.empty());

  // Denying a command does not remove it from the allowed map; the table keeps both entries.
  ASSERT_TRUE(table.denied.contains("plugin:x|peek"));
  EXPECT_TRUE(table.allowed.contains("plugin:x|peek"));
}

TEST(Resolve, GrantsAddRecordsAndRepeatsCollapse) {
  // Naming the set twice yields an identical second record for `go`, which is dropped.
  Json main_grant = grant({"core:x:default", "core:x:default"});
  Json aux_grant = grant({"core:x:default"});
  aux_grant["identifier"] = "aux";
  aux_grant["windows"] = {"aux-*"};
  aux_grant["webviews"] = {"view"};
  ResolvedAccess table =
      resolve(sample_catalogue(), {capability(main_grant), capability(aux_grant)});
  const auto& go = table.allowed.at("plugin:x|go");
  // One record from each grant: they differ in windows and web views, so they are not merged, and
  // they keep the order of the grants.
  ASSERT_EQ(go.size(), 2u);
  EXPECT_EQ(go[0].windows, std::vector<std::string>{"main"});
  EXPECT_EQ(go[1].windows, std::vector<std::string>{"aux-*"});
  EXPECT_EQ(go[1].webviews, std::vector<std::string>{"view"});
  // The deny value arrives three times, twice from the first grant and once from the second, and
  // is stored once.
  EXPECT_EQ(table.global_scopes.at("x").deny.size(), 1u);
}

struct BadGrantCase {
  // Shown in failure output and turned into the test's name, so it must be unique within the
  // suite.
  const char* name;
  Json grant;
  // A part of the expected message, not the whole of it.
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const BadGrantCase& c, std::ostream* os) { *os << c.name; }

class BadGrant : public ::testing::TestWithParam<BadGrantCase> {};

TEST_P(BadGrant, FailsWithOneLineNamingTheFault) {
  const BadGrantCase& c = GetParam();
  // Both parsing and resolving run inside the lambda, because some cases fail in parse_capability
  // and others only in resolve().
  std::string message = test::error_of([&] {
    std::vector<Capability> grants{capability(c.grant)};
    // A single document cannot show a duplicate, so the identifier `twice` asks for a second copy
    // of the grant.
    if (grants.front().identifier == "twice") grants.push_back(grants.front());
    resolve(sample_catalogue(), grants);
  });
  // An empty message means nothing was thrown, so the faulty grant was accepted.
  ASSERT_FALSE(message.empty()) << "accepted: " << c.name;
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// Returns an altered copy of the document. A null value removes the field, so this helper cannot
// set a field to null.
Json with(Json doc, const char* field, Json value) {
  if (value.is_null()) {
    doc.erase(field);
  } else {
    doc[field] = std::move(value);
  }
  return doc;
}

// Where the wording before the fault matters, the expected text includes it: errors found before
// the identifier is known start with `grant.json`, later ones with the capability's name. The `no
// page` case works because grant() lists no remote URLs, so turning `local` off leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadGrant,
    ::testing::Values(
        BadGrantCase{"unknown permission", grant({"core:x:default", "core:x:allow-fly"}),
                     "capability `g` (grant.json): unknown permission `core:x:allow-fly`"},
        BadGrantCase{"unknown entry's permission", grant({"core:y:allow-go"}),
                     "capability `g` (grant.json): unknown permission `core:y:allow-go`"},
        BadGrantCase{"unknown set", grant({"nothing:default"}),
                     "capability `g` (grant.json): unknown permission set `nothing:default`"},
        BadGrantCase{"bare name", grant({"default"}),
                     "permission `default` names no catalogue entry"},
        BadGrantCase{"scoped entry with unknown permission",
                     grant({Json{{"identifier", "core:x:allow-fly"}, {"allow", Json::array()}}}),
                     "unknown permission `core:x:allow-fly`"},
        BadGrantCase{"scoped entry without identifier", grant({Json{{"allow", Json::array()}}}),
                     "missing field `identifier`"},
        BadGrantCase{"no window or web view", with(grant({"core:x:default"}), "windows", nullptr),
                     "capability `g` (grant.json): names no window or web view"},
        BadGrantCase{"no page", with(grant({"core:x:default"}), "local", false),
                     "applies to no page"},
        BadGrantCase{"no permissions", grant(Json::array()), "must be a non-empty list"},
        BadGrantCase{"unknown field", with(grant({"core:x:default"}), "platforms", {"linux"}),
                     "grant.json: unknown field `platforms`"},
        BadGrantCase{"windows not strings", with(grant({"core:x:default"}), "windows", {1}),
                     "expected a list of strings"},
        BadGrantCase{"missing identifier", with(grant({"core:x:default"}), "identifier", nullptr),
                     "grant.json: missing field `identifier`"},
        BadGrantCase{"defined twice", with(grant({"core:x:default"}), "identifier", "twice"),
                     "capability `twice` is defined twice"}),
    [](const auto& param_info) {
      std::string name;
      for (char c : std::string(param_info.param.name))
        name.push_back(c == ' ' || c == '\'' ? '_' : c);
      return name;
    });

TEST(BadGrantFile, NamesTheUnknownPermissionAndTheFile) {
  // Unlike the cases above, this reads the grant from disk, so it also checks that
  // load_capabilities carries the file's name into the message.
  std::string message = test::error_of([] {
    resolve(load_catalogue(test::shipped_catalogue_files()),
            load_capabilities({test::testdata("unknown_permission.json")}));
  });
  EXPECT_NE(message.find("capability `too-much`"), std::string::npos) << message;
  EXPECT_NE(message.find("unknown_permission.json"), std::string::npos) << message;
  EXPECT_NE(message.find("unknown permission `opener:allow-open-everything`"), std::string::npos)
      << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

}  // namespace
}  // namespace pane::access_gen
