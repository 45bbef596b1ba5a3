/*
 * Checks the catalogue from two sides: the shipped catalogue files against fixed counts and names,
 * and small in-memory documents against the error that parsing them must give. The shipped side
 * loads the files through `shipped()`, looks entries up with `find` and follows default sets with
 * `expand`. The faulty side wraps JSON in `Source` values, hands them to `parse_catalogue` and
 * compares the message text. The counts depend on one another, so a command added to a shipped
 * file has to be matched in several tests here.
 */
#include "catalogue.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace pane::access_gen {
namespace {

// Splits on spaces. Runs of spaces and spaces at either end give no empty words, and "" gives an
// empty vector, which the rows with nothing outside their default set rely on.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::string word;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word.push_back(*p);
    }
  }
  // The last word has no space after it, so the loop leaves it behind: for "a b" the loop stores
  // `a` and this line stores `b`.
  if (!word.empty()) out.push_back(word);
  return out;
}

// Loads the files on the first call, inside a running test, so a load error fails that test and
// not the start of the program. The object then lives until the process ends, and tests can hold
// the pointers from `find` and `expand` without keeping a catalogue of their own.
const Catalogue& shipped() {
  static const Catalogue catalogue = load_catalogue(test::shipped_catalogue_files());
  return catalogue;
}

// The commands a default set allows, in set order.
std::vector<std::string> default_commands(const Catalogue& catalogue, const std::string& key) {
  // Duplicates are kept, so a command allowed by two permissions of the set counts twice and
  // upsets the size check in the caller. Denied commands are not taken away. A permission that
  // carries just a scope adds nothing: `opener:default` expands to three permissions but yields
  // two commands.
  std::vector<std::string> commands;
  for (const Expanded& item : catalogue.expand(key + ":default")) {
    commands.insert(commands.end(), item.permission->allow_commands.begin(),
                    item.permission->allow_commands.end());
  }
  return commands;
}

TEST(ShippedCatalogue, HoldsThreeHundredThirtyThreePermissions) {
  // The ten entries in the table below have 15+4+5+22+8+1+12+18+78+3 = 166 commands. With an allow
  // and a deny permission apiece that makes 332, and the opener's extra URL permission makes 333.
  EXPECT_EQ(shipped().permission_count(), 333u);
  // The ten entries with a row in the table below, plus `core`, which has its own test.
  EXPECT_EQ(shipped().entries.size(), 11u);
}

// What one shipped entry must hold. `outside_default` lists, separated by spaces, the commands
// that the default set leaves out, so its word count is `commands` minus `in_default`: for
// `core:app` that is 15 - 8 = 7 names.
struct EntryCase {
  const char* key;
  const char* facility;
  std::size_t commands;
  std::size_t in_default;
  const char* outside_default;
};

// GoogleTest finds this through the namespace of the argument, so it has to stay beside the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.key; }

class ShippedEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ShippedEntry, CommandsAndDefaultSet) {
  const EntryCase& c = GetParam();
  const CatalogueEntry* entry = shipped().find(c.key);
  // Must be an ASSERT, since the lines below dereference `entry`.
  ASSERT_NE(entry, nullptr) << c.key;
  EXPECT_EQ(entry->facility, c.facility);
  EXPECT_EQ(entry->commands.size(), c.commands) << c.key;

  std::vector<std::string> allowed = default_commands(shipped(), c.key);
  // Needed beside the comparison of names below: that one walks just this entry's commands, so a
  // command the default set brings in from elsewhere, or twice, shows up in this count alone.
  EXPECT_EQ(allowed.size(), c.in_default) << c.key;
  std::set<std::string> outside;
  for (const std::string& command : entry->commands) {
    if (std::find(allowed.begin(), allowed.end(), command) == allowed.end()) {
      outside.insert(command);
    }
  }
  // Both sides become sets, so the order of names in the row does not matter.
  std::vector<std::string> expected = words(c.outside_default);
  EXPECT_EQ(outside, std::set<std::string>(expected.begin(), expected.end())) << c.key;
}

// A row's numbers also feed the totals elsewhere: its command count goes into the 333 permissions,
// and the default counts of the `core:` rows add up to the 92 that `core:default` expands to.
// Change them together.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShippedEntry,
    ::testing::Values(
        EntryCase{"core:app", "app", 15, 8,
                  "app_hide app_show default_window_icon fetch_data_store_identifiers "
                  "remove_data_store set_app_theme set_dock_visibility"},
        EntryCase{"core:event", "event", 4, 4, ""}, EntryCase{"core:image", "image", 5, 5, ""},
        EntryCase{"core:menu", "menu", 22, 22, ""}, EntryCase{"core:path", "path", 8, 8, ""},
        EntryCase{"core:resources", "resources", 1, 1, ""},
        EntryCase{"core:tray", "tray", 12, 12, ""},
        EntryCase{"core:webview", "webview", 18, 4,
                  "clear_all_browsing_data create_webview create_webview_window print reparent "
                  "set_webview_auto_resize set_webview_background_color set_webview_focus "
                  "set_webview_position set_webview_size set_webview_zoom webview_close "
                  "webview_hide webview_show"},
        EntryCase{"core:window", "window", 78, 28,
                  "center close create destroy hide maximize minimize request_user_attention "
                  "set_always_on_bottom set_always_on_top set_background_color set_badge_count "
                  "set_badge_label set_closable set_content_protected set_cursor_grab "
                  "set_cursor_icon set_cursor_position set_cursor_visible set_decorations "
                  "set_effects set_enabled set_focus set_focusable set_fullscreen set_icon "
                  "set_ignore_cursor_events set_max_size set_maximizable set_min_size "
                  "set_minimizable set_overlay_icon set_position set_progress_bar set_resizable "
                  "set_shadow set_simple_fullscreen set_size set_size_constraints "
                  "set_skip_taskbar set_theme set_title set_title_bar_style "
                  "set_visible_on_all_workspaces show start_dragging start_resize_dragging "
                  "toggle_maximize unmaximize unminimize"},
        EntryCase{"opener", "opener", 3, 2, "open_path"}));

TEST(ShippedCatalogue, EveryCommandHasItsAllowAndDenyPermission) {
  for (const auto& [key, entry] : shipped().entries) {
    // Counts two permissions per command, so that the size check after the loop catches any
    // permission beyond the derived ones. The opener has 3 commands, hence 6 derived and 7 in all;
    // an entry without commands must have none.
    std::size_t derived = 0;
    for (const std::string& command : entry.commands) {
      auto allow = entry.permissions.find(permission_name("allow-", command));
      auto deny = entry.permissions.find(permission_name("deny-", command));
      ASSERT_NE(allow, entry.permissions.end()) << key << " " << command;
      ASSERT_NE(deny, entry.permissions.end()) << key << " " << command;
      // Compares the whole list, so an allow permission that also let a second command through
      // would fail.
      EXPECT_EQ(allow->second.allow_commands, std::vector<std::string>{command});
      EXPECT_TRUE(allow->second.deny_commands.empty());
      EXPECT_EQ(deny->second.deny_commands, std::vector<std::string>{command});
      EXPECT_TRUE(deny->second.allow_commands.empty());
      derived += 2;
    }
    // The opener's URL permission is the only one written out.
    EXPECT_EQ(entry.permissions.size(), derived + (key == "opener" ? 1 : 0)) << key;
  }
  // The loop above builds its names with `permission_name`, so a mistake in that function could
  // agree with itself. These two names are spelled out by hand and do not depend on it.
  const CatalogueEntry* app = shipped().find("core:app");
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->permissions.contains("allow-framework-version"));
  EXPECT_TRUE(app->permissions.contains("deny-framework-version"));
}

TEST(ShippedCatalogue, CoreDefaultIsTheNineSetsInOrder) {
  const CatalogueEntry* core = shipped().find("core");
  ASSERT_NE(core, nullptr);
  // Order counts in this comparison. `entries` is a map sorted by key, which would put `core:app`
  // first, so the order has to come from the list in the file.
  EXPECT_EQ(core->default_set, words("core:path:default core:event:default core:window:default "
                                     "core:webview:default core:app:default core:image:default "
                                     "core:resources:default core:menu:default core:tray:default"));
  EXPECT_TRUE(core->permissions.empty());
  std::vector<Expanded> expanded = shipped().expand("core:default");
  // In set order the commands are 8+4+28+4+8+5+1+22+12 = 92, with one permission for each. It is
  // an ASSERT because `front` and `back` need a vector that is not empty.
  ASSERT_EQ(expanded.size(), 92u);
  // An expanded permission points at the entry that defines it, `core:path`, and not at `core`,
  // whose set led there.
  EXPECT_EQ(expanded.front().entry->key, "core:path");
  EXPECT_EQ(expanded.back().entry->key, "core:tray");
}

TEST(ShippedCatalogue, OpenerDefaultAllowsTheFourUrlValues) {
  std::vector<Expanded> expanded = shipped().expand("opener:default");
  std::vector<std::string> names;
  for (const Expanded& item : expanded) names.push_back(item.name);
  // Checks the order too, because the next step takes the last item to be `allow-default-urls`.
  EXPECT_EQ(names, words("allow-open-url allow-reveal-item-in-dir allow-default-urls"));
  const Permission* urls = expanded.back().permission;
  EXPECT_TRUE(urls->allow_commands.empty());
  EXPECT_TRUE(urls->deny_commands.empty());
  // The URL permission names no command and works through its scope alone. The values are compared
  // in order, each being an object with a single `url` field.
  EXPECT_EQ(urls->scope.allow,
            (std::vector<Json>{Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                               Json{{"url", "http://*"}}, Json{{"url", "https://*"}}}));
  EXPECT_TRUE(urls->scope.deny.empty());
}

// One faulty catalogue. The documents are parsed together in the order given, and `name` also
// becomes part of the test's name.
struct BadCatalogueCase {
  const char* name;
  std::vector<Json> documents;
  const char* message;  // the whole message, or a part of it
};

void PrintTo(const BadCatalogueCase& c, std::ostream* os) { *os << c.name; }

class BadCatalogue : public ::testing::TestWithParam<BadCatalogueCase> {};

TEST_P(BadCatalogue, FailsWithOneLineNamingTheFault) {
  const BadCatalogueCase& c = GetParam();
  std::vector<Source> sources;
  for (std::size_t i = 0; i < c.documents.size(); ++i) {
    // The position gives the file name that messages quote, so a second document with a key
    // already taken is reported as `file1.json` and refers back to `file0.json`.
    sources.push_back(Source{"file" + std::to_string(i) + ".json", c.documents[i]});
  }
  std::string message = test::error_of([&] { parse_catalogue(sources); });
  // An empty message means that parsing threw nothing. The test stops here, as there is no text
  // left to compare.
  ASSERT_FALSE(message.empty()) << "accepted: " << c.name;
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  // `Error` promises a message of one line, and a line break would split it in the build output.
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// Builds a document with all three usual fields. Cases about missing, unknown or extra fields
// write their JSON out themselves.
Json entry(const char* key, Json commands, Json default_set) {
  return Json{{"key", key}, {"commands", std::move(commands)}, {"default", std::move(default_set)}};
}

// Apart from its one fault a document should be well formed, or another check may report first.
// Empty lists are written `Json::array()`, because empty braces would make a null. A bare name in
// a default set belongs to the entry itself, so `default` inside `a` means `a:default` and closes
// a loop. `core:x` and `x` are different keys but both send as `x`, hence the clash in the last
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCatalogue,
    ::testing::Values(
        BadCatalogueCase{"unknown permission in a default set",
                         {entry("core:x", {"go"}, {"allow-go", "allow-stop"})},
                         "unknown permission `core:x:allow-stop` in the default set of `core:x` "
                         "(file0.json)"},
        BadCatalogueCase{"unknown set in a default set",
                         {Json{{"key", "core"}, {"default", {"core:nope:default"}}}},
                         "unknown permission set `core:nope:default` in the default set of "
                         "`core`"},
        BadCatalogueCase{"unknown entry's permission in a default set",
                         {Json{{"key", "core"}, {"default", {"core:nope:allow-x"}}}},
                         "unknown permission `core:nope:allow-x`"},
        BadCatalogueCase{"sets that include each other",
                         {entry("a", {"go"}, {"b:default"}), entry("b", {"stop"}, {"a:default"})},
                         "permission set `a:default` includes itself: a:default -> b:default -> "
                         "a:default"},
        BadCatalogueCase{"a set including itself",
                         {entry("a", {"go"}, {"default"})},
                         "permission set `a:default` includes itself"},
        BadCatalogueCase{"command listed twice",
                         {entry("core:x", {"go", "go"}, Json::array())},
                         "command `go` is listed twice"},
        BadCatalogueCase{"command name not lower case",
                         {entry("core:x", {"setTitle"}, Json::array())},
                         "command name `setTitle` is not lower_case"},
        BadCatalogueCase{"unknown field",
                         {Json{{"key", "core:x"}, {"descriptions", Json::object()}}},
                         "file0.json: unknown field `descriptions`"},
        BadCatalogueCase{"missing key", {Json{{"commands", {"go"}}}}, "missing field `key`"},
        BadCatalogueCase{"key of three parts",
                         {entry("core:x:y", {"go"}, Json::array())},
                         "catalogue key `core:x:y` is not `<name>` or `core:<name>`"},
        BadCatalogueCase{
            "upper-case key", {entry("Core:X", {"go"}, Json::array())}, "catalogue key `Core:X`"},
        BadCatalogueCase{"not an object", {Json::array({1, 2})}, "file0.json: expected an object"},
        BadCatalogueCase{"commands not strings",
                         {entry("core:x", {1, 2}, Json::array())},
                         "expected a list of strings"},
        BadCatalogueCase{
            "extra permission shadowing a derived one",
            {Json{{"key", "x"},
                  {"commands", {"go"}},
                  {"permissions", {{"allow-go", {{"commands", {{"allow", {"go"}}}}}}}}}},
            "permission `allow-go` is defined twice"},
        BadCatalogueCase{
            "extra permission naming an unknown command",
            {Json{{"key", "x"},
                  {"commands", {"go"}},
                  {"permissions", {{"allow-all", {{"commands", {{"allow", {"go", "run"}}}}}}}}}},
            "names unknown command `run`"},
        BadCatalogueCase{"extra permission granting nothing",
                         {Json{{"key", "x"},
                               {"commands", {"go"}},
                               {"permissions", {{"nothing", Json::object()}}}}},
                         "(x).permissions.nothing: grants and denies nothing"},
        BadCatalogueCase{
            "extra permission called default",
            {Json{{"key", "x"}, {"permissions", {{"default", {{"scope", {{"allow", {1}}}}}}}}}},
            "`default` is not a permission name"},
        BadCatalogueCase{
            "scope lists that are not lists",
            {Json{{"key", "x"}, {"permissions", {{"urls", {{"scope", {{"allow", 1}}}}}}}}},
            "(x).permissions.urls.scope.allow: expected a list"},
        BadCatalogueCase{"key defined twice",
                         {entry("x", {"go"}, Json::array()), entry("x", {"stop"}, Json::array())},
                         "file1.json: catalogue key `x` is also defined in file0.json"},
        BadCatalogueCase{
            "two entries sending as one facility",
            {entry("core:x", {"go"}, Json::array()), entry("x", {"stop"}, Json::array())},
            "both send commands as `x`"}),
    [](const auto& param_info) {
      // GoogleTest accepts letters, digits and underscores in a case name, so `upper-case key`
      // turns into `upper_case_key`. Names must still differ after this: `a b` and `a-b` would
      // collide.
      std::string name;
      // The cast keeps `isalnum` defined where `char` is signed and a character has a negative
      // value.
      for (char c : std::string(param_info.param.name))
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      return name;
    });

TEST(ReadSource, ReportsUnreadableAndMalformedFiles) {
  // The message has to carry the path, or a build with many inputs would not tell which one
  // failed.
  EXPECT_NE(test::error_of([] {
              read_source(test::testdata("no_such_file.json"));
            }).find("no_such_file.json: cannot be read"),
            std::string::npos);
  // Goes through `load_catalogue`, which shows that the file's name still reaches the caller from
  // one level up.
  EXPECT_NE(test::error_of([] {
              load_catalogue({test::testdata("not_json.json")});
            }).find("not_json.json: not valid JSON"),
            std::string::npos);
}

TEST(Expand, RejectsIdentifiersWithoutAnEntry) {
  // The first two have no key in front of the name, the third has an empty key, and the last names
  // an entry that exists but has nothing after the final colon.
  const char* bad[] = {"default", "allow-title", ":default", "core:window:"};
  for (const char* identifier : bad) {
    EXPECT_THROW(shipped().expand(identifier), Error) << identifier;
  }
  // The same entry with proper names, so the refusals above cannot come from a missing
  // `core:window`. The 28 matches its row in the table of shipped entries.
  EXPECT_EQ(shipped().expand("core:window:allow-title").size(), 1u);
  EXPECT_EQ(shipped().expand("core:window:default").size(), 28u);
}

TEST(PermissionName, TurnsUnderscoresIntoHyphens) {
  // The prefix brings its own hyphen; the function adds none between the two parts.
  EXPECT_EQ(permission_name("allow-", "set_title"), "allow-set-title");
  // Six underscores in one name show that the replacement does not stop at the first.
  EXPECT_EQ(permission_name("deny-", "set_as_help_menu_for_nsapp"),
            "deny-set-as-help-menu-for-nsapp");
  EXPECT_EQ(permission_name("allow-", "title"), "allow-title");
}

}  // namespace
}  // namespace pane::access_gen
