/*
 * Drives the webview facility by command name and compares the JSON answers or the error texts.
 * The fixture's windows are added with or without a web view, and that difference decides what is
 * listed and what fails. A call can name its calling window apart from its arguments.
 */
#include "facilities/webview.hpp"

#include <gtest/gtest.h>

#include "facilities/catalogue_check.hpp"
#include "facilities/test_windows.hpp"

namespace pane::detail {
namespace {

TEST(WebviewFacility, TableMatchesCatalogue) {
  testing::expect_table_matches_catalogue("webview", testing::table_names(webview_commands()));
}

using WebviewCommands = testing::WindowedFacility<make_webview_facility>;

TEST_F(WebviewCommands, OnlyWindowsWithAViewAreListed) {
  windows.add("main", true);
  windows.add("bare");
  windows.add("side", true);
  EXPECT_EQ(run("get_all_webviews").json(),
            Json::array({{{"label", "main"}, {"windowLabel", "main"}},
                         {{"label", "side"}, {"windowLabel", "side"}}}));
  // Closing a window must take its view off the list; the call now comes from `side`, since `main`
  // is gone.
  windows.close("main");
  EXPECT_EQ(run("get_all_webviews", Json::object(), "side").json(),
            Json::array({{{"label", "side"}, {"windowLabel", "side"}}}));
}

TEST_F(WebviewCommands, AViewThatIsNotThereIsNamed) {
  windows.add("bare");
  const std::string no_view = "webview not found: the window `bare` has no web view";
  EXPECT_EQ(run("webview_size", Json::object(), "bare").error(), no_view);
  EXPECT_EQ(run("webview_position", {{"label", "bare"}}).error(), no_view);
  EXPECT_EQ(run("internal_toggle_devtools", Json::object(), "bare").error(), no_view);
  // The `label` argument wins over the caller: `bare` exists, yet `gone` is looked up, and the
  // missing window is reported before any missing view.
  EXPECT_EQ(run("webview_size", {{"label", "gone"}}, "bare").error(),
            "window not found: no window has the label `gone`");
}

TEST_F(WebviewCommands, AnUnplacedViewSitsAtTheWindowsOrigin) {
  windows.add("main", true);
  // Zero times any scale is zero, so this holds whatever the display's scale.
  EXPECT_EQ(run("webview_position").json(), (Json{{"x", 0.0}, {"y", 0.0}}));
}

TEST_F(WebviewCommands, DeveloperToolsSwitchedOffStayOff) {
  WindowSettings& record = app.def.settings.app.windows.emplace_back();
  record.label = "locked";
  record.devtools = false;
  WindowHandle& locked = windows.add("locked", true);
  EXPECT_EQ(run("internal_toggle_devtools", Json::object(), "locked").error(),
            "the developer tools are switched off for the web view `locked`");
  // The refusal has to come before the handler enables the extras, or the setting would stay on
  // despite the error.
  EXPECT_FALSE(
      webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(locked.webview)));
}

}  // namespace
}  // namespace pane::detail
