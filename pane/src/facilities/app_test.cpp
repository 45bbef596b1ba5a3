/*
 * Tests the `app` facility by calling its commands on a fake application and reading the replies.
 * Scripts that would run in pages are collected in app.scripts as pairs of webview label and
 * script text, so event delivery can be checked without a real page. The test for replaced pages
 * is the exception: it makes actual test windows and needs a display. The last test compares the
 * command table with the permission catalogue.
 */
#include "facilities/app.hpp"

#include <gtest/gtest.h>

#include <array>

#include "facilities/catalogue_check.hpp"
#include "facilities/facility_fixture.hpp"
#include "facilities/image.hpp"
#include "facilities/page_callbacks.hpp"
#include "facilities/test_windows.hpp"
#include "pane/version.hpp"

namespace pane::detail {
namespace {

// Gives the fake application a known identity for the query tests. The definition stays open to
// change, so a test can set another version or an icon before calling.
struct VorixApp : testing::FakeApp {
  VorixApp() {
    def.identity.name = "Vorix";
    def.identity.version = SemVer::parse("0.1.0");
    def.settings.identifier = "com.tolvane.vorix";
  }
};

TEST(AppFacility, IdentityQueries) {
  VorixApp app;
  auto facility = make_app_facility();
  struct Case {
    const char* command;
    Json expected;
  };
  const Case cases[] = {
      {"name", "Vorix"},
      {"version", "0.1.0"},
      {"identifier", "com.tolvane.vorix"},
      {"framework_version", std::string(kFrameworkVersion)},
      {"supports_multiple_windows", true},
      // A test binary is never packaged, so its marker names no kind.
      {"bundle_type", nullptr},
  };
  // EXPECT rather than ASSERT lets the remaining commands run after one fails, and the command
  // name in the message tells which case it was.
  for (const Case& c : cases) {
    auto answer = testing::call(*facility, app, c.command, Json::object());
    EXPECT_TRUE(answer.ok) << c.command << ": " << answer.error();
    EXPECT_EQ(answer.json(), c.expected) << c.command;
  }
}

// Both the pre-release part `rc.1` and the build part `build.5` must survive parsing and printing.
TEST(AppFacility, VersionTextKeepsPreReleaseAndBuild) {
  VorixApp app;
  app.def.identity.version = SemVer::parse("2.0.0-rc.1+build.5");
  auto facility = make_app_facility();
  EXPECT_EQ(testing::call(*facility, app, "version", Json::object()).json(), "2.0.0-rc.1+build.5");
}

TEST(AppFacility, DefaultWindowIconIsAnImageOrNothing) {
  auto facility = make_app_facility();
  // Without an icon the command still succeeds; its answer is null, not an error.
  VorixApp without;
  auto none = testing::call(*facility, without, "default_window_icon", Json::object());
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.json().is_null());

  // Two pixels by one, at four bytes each, makes the 8 bytes here. The values all differ, so
  // swapped or lost bytes would show in the comparison.
  static const std::array<std::uint8_t, 8> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  VorixApp with;
  with.def.default_window_icon = WindowIcon{2, 1, pixels};
  auto answer = testing::call(*facility, with, "default_window_icon", Json::object());
  ASSERT_TRUE(answer.ok) << answer.error();
  // The reply has to be an unsigned number before it can be read as a resource id, hence the
  // ASSERT.
  ASSERT_TRUE(answer.json().is_number_unsigned());
  // The id is looked up in the same application that answered, as its resource table holds the
  // image.
  auto image = image_resource(with, answer.json().get<ResourceId>());
  EXPECT_EQ(image->width, 2U);
  EXPECT_EQ(image->height, 1U);
  EXPECT_EQ(image->rgba, Bytes(pixels.begin(), pixels.end()));
  // Each query hands out an image of its own.
  auto again = testing::call(*facility, with, "default_window_icon", Json::object());
  EXPECT_NE(again.json(), answer.json());
}

// Three listeners are set up: two for `menu` in different webviews and one for `theme`. The `menu`
// events must reach the first two only, and after one is removed just the other.
TEST(AppFacility, ListenersHearApplicationEventsUntilRemoved) {
  VorixApp app;
  auto facility = make_app_facility();
  auto first = testing::call(*facility, app, "register_listener",
                             Json{{"event", "menu"}, {"handler", 7}}, "main");
  auto second = testing::call(*facility, app, "register_listener",
                              Json{{"event", "menu"}, {"handler", 9}}, "other");
  auto elsewhere = testing::call(*facility, app, "register_listener",
                                 Json{{"event", "theme"}, {"handler", 11}}, "main");
  // The ids in these replies are used further down, so the test stops here if a registration
  // failed.
  ASSERT_TRUE(first.ok && second.ok && elsewhere.ok);
  EXPECT_NE(first.json(), second.json());

  emit_app_event(app, "menu", Json("quit-item"));
  // Two scripts, not three: the `theme` listener stays silent. They come in the order of
  // registration, `main` before `other`.
  ASSERT_EQ(app.scripts.size(), 2U);
  EXPECT_EQ(app.scripts[0].first, "main");
  EXPECT_EQ(app.scripts[0].second,
            "window.__PANE__ && window.__PANE__.core.runCallback(7, \"quit-item\");");
  EXPECT_EQ(app.scripts[1].first, "other");

  auto removed = testing::call(*facility, app, "remove_listener",
                               Json{{"event", "menu"}, {"id", first.json()}});
  EXPECT_TRUE(removed.ok) << removed.error();
  // Clearing the record makes the next count cover only the second event.
  app.scripts.clear();
  emit_app_event(app, "menu", Json::object());
  ASSERT_EQ(app.scripts.size(), 1U);
  EXPECT_EQ(app.scripts[0].first, "other");

  // Removing twice, or under another event name, is an error.
  const std::uint64_t first_id = first.json().get<std::uint64_t>();
  auto twice =
      testing::call(*facility, app, "remove_listener", Json{{"event", "menu"}, {"id", first_id}});
  EXPECT_EQ(twice.error(), "no listener with id " + std::to_string(first_id) + " for event menu");
  // The id is live but belongs to the `theme` listener, so only the event name is wrong here.
  auto wrong_event = testing::call(*facility, app, "remove_listener",
                                   Json{{"event", "menu"}, {"id", elsewhere.json()}});
  EXPECT_FALSE(wrong_event.ok);
}

// Follows one window through a page change, a new registration, and closing and reopening. A
// registration must last only as long as the page that made it.
TEST(AppFacility, ListenersOfAnEarlierPageAreDropped) {
  // Real windows need the toolkit and a display, so the test fails here with a message when there
  // is none.
  ASSERT_TRUE(testing::toolkit_ready()) << testing::kNeedsDisplay;
  VorixApp app;
  testing::TestWindows windows(app);
  WindowHandle& main = windows.add("main", true);
  auto facility = make_app_facility();
  const Json listen = {{"event", "menu"}, {"handler", 7}};
  ASSERT_TRUE(testing::call(*facility, app, "register_listener", listen, "main").ok);
  emit_app_event(app, "menu", Json("a"));
  EXPECT_EQ(app.scripts.size(), 1U);

  app.scripts.clear();
  // No command is called between the new page and the next event, so delivery itself must pass
  // over the old listener without waiting for a new registration to clear it.
  testing::TestWindows::commit_new_page(main);
  emit_app_event(app, "menu", Json("b"));
  EXPECT_TRUE(app.scripts.empty());

  auto again = testing::call(*facility, app, "register_listener", listen, "main");
  ASSERT_TRUE(again.ok);
  emit_app_event(app, "menu", Json("c"));
  // Exactly one script shows that the earlier registration has not come back beside the new one,
  // though both used handler 7.
  ASSERT_EQ(app.scripts.size(), 1U);
  EXPECT_EQ(app.scripts[0].second, callback_script(7, Json("c")));

  // Closed and made again under the same label, the window shows a page of its own.
  app.scripts.clear();
  windows.close("main");
  // The label matches the closed window's, so a listener tied to the label alone would wrongly
  // hear the next event.
  windows.add("main", true);
  emit_app_event(app, "menu", Json("d"));
  EXPECT_TRUE(app.scripts.empty());
}

// The line separator U+2028 comes out as six ASCII characters and the quote gains a backslash,
// while the closing script tag passes through unchanged.
TEST(AppFacility, CallbackScriptsStayPlainAscii) {
  // Line separators and quotes in a payload cannot end the script early.
  EXPECT_EQ(callback_script(3, Json("a\u2028\"b</script>")),
            "window.__PANE__ && window.__PANE__.core.runCallback(3, \"a\\u2028\\\"b</script>\");");
}

// Each case breaks one argument and expects the full error text, which names both the argument and
// the command.
TEST(AppFacility, BadListenerArgumentsAreRejected) {
  VorixApp app;
  auto facility = make_app_facility();
  struct Case {
    const char* command;
    Body body;
    std::string error;
  };
  // Covers missing keys, event names that are empty or contain a space, a handler of the wrong
  // type, and a body of raw bytes. The bytes case is reported against `event` because
  // remove_listener reads that key first.
  const Case cases[] = {
      {"register_listener", Json{{"handler", 1}},
       "invalid args `event` for command `register_listener`: command register_listener "
       "missing required key event"},
      {"register_listener", Json{{"event", "menu"}},
       "invalid args `handler` for command `register_listener`: command register_listener "
       "missing required key handler"},
      {"register_listener", Json{{"event", "has space"}, {"handler", 1}},
       "invalid args `event` for command `register_listener`: Event name must include only "
       "alphanumeric characters, `-`, `/`, `:` and `_`, and must not be empty"},
      {"register_listener", Json{{"event", ""}, {"handler", 1}},
       "invalid args `event` for command `register_listener`: Event name must include only "
       "alphanumeric characters, `-`, `/`, `:` and `_`, and must not be empty"},
      {"register_listener", Json{{"event", "menu"}, {"handler", "x"}},
       "invalid args `handler` for command `register_listener`: invalid type: string \"x\", "
       "expected u32"},
      {"remove_listener", Json{{"event", "menu"}},
       "invalid args `id` for command `remove_listener`: command remove_listener missing "
       "required key id"},
      {"remove_listener", Bytes{1},
       "invalid args `event` for command `remove_listener`: command remove_listener expected a "
       "value for key event but the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    auto answer = testing::call(*facility, app, c.command, c.body);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
}

// The cast to TableFacility gives access to the command table; by reference it throws if the
// facility is of another type, which fails the test.
TEST(AppFacility, TableMatchesCatalogue) {
  auto facility = make_app_facility();
  testing::expect_table_matches_catalogue(
      "app", testing::table_names(dynamic_cast<TableFacility&>(*facility).commands()));
}

}  // namespace
}  // namespace pane::detail
