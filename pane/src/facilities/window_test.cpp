/*
 * Runs the window facility's commands against GTK windows that are not shown, and compares the
 * JSON answers or error texts. The tests change a window through GTK, add a record to the
 * definition or set the desktop theme, then ask by command name. Together they pin down which
 * window a call is about and which source wins when the record, the toolkit and the desktop could
 * each answer.
 */
#include "facilities/window.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "facilities/catalogue_check.hpp"
#include "facilities/test_windows.hpp"

namespace pane::detail {
namespace {

// Monitors, the pointer and window-manager states need a shown window; the engine tests ask
// them of a real one.
TEST(WindowFacility, TableMatchesCatalogue) {
  testing::expect_table_matches_catalogue("window", testing::table_names(window_commands()));
}

class WindowCommands : public testing::WindowedFacility<make_window_facility> {
 protected:
  // Adds a record to the definition without making a window; the shared label is what ties it to
  // one added through `windows`.
  WindowSettings& record(const std::string& label) {
    WindowSettings& w = app.def.settings.app.windows.emplace_back();
    w.label = label;
    return w;
  }
};

TEST_F(WindowCommands, AnswerForTheCallerOrTheNamedWindow) {
  gtk_window_set_title(windows.add("main").window, "Vorix");
  gtk_window_set_title(windows.add("side").window, "Vorix side");
  EXPECT_EQ(run("title").json(), "Vorix");
  // The third argument is the calling window, used when the call has no `label`.
  EXPECT_EQ(run("title", Json::object(), "side").json(), "Vorix side");
  EXPECT_EQ(run("title", {{"label", "side"}}).json(), "Vorix side");
  EXPECT_EQ(run("get_all_windows").json(), Json::array({"main", "side"}));

  windows.close("side");
  EXPECT_EQ(run("title", {{"label", "side"}}).error(),
            "window not found: no window has the label `side`");
  EXPECT_EQ(run("get_all_windows").json(), Json::array({"main"}));
  EXPECT_EQ(run("is_visible", Json::object(), "gone").error(),
            "window not found: no window has the label `gone`");
  // A label of the wrong type is an error, not a fall back to the calling window.
  EXPECT_EQ(run("title", {{"label", 3}}).error(),
            "invalid args `label` for command `title`: invalid type: integer `3`, expected a "
            "borrowed string");
}

TEST_F(WindowCommands, StateQueriesFollowTheToolkit) {
  struct Case {
    const char* command;
    std::function<void(GtkWindow*)> change;
  };
  // Each change turns off a property that is on in a new window.
  const Case cases[] = {
      {"is_resizable", [](GtkWindow* w) { gtk_window_set_resizable(w, FALSE); }},
      {"is_decorated", [](GtkWindow* w) { gtk_window_set_decorated(w, FALSE); }},
      {"is_closable", [](GtkWindow* w) { gtk_window_set_deletable(w, FALSE); }},
      {"is_enabled", [](GtkWindow* w) { gtk_widget_set_sensitive(GTK_WIDGET(w), FALSE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A window for each case keeps one change from affecting the next. Asking before and after
    // shows that the change caused the answer.
    const std::string label = std::string("w-") + c.command;
    WindowHandle& w = windows.add(label);
    EXPECT_EQ(run(c.command, Json::object(), label).json(), true);
    c.change(w.window);
    EXPECT_EQ(run(c.command, Json::object(), label).json(), false);
  }
  windows.add("main");
  // Never shown, so neither visible, focused, nor in any window-manager state.
  for (const char* command : {"is_visible", "is_focused", "is_maximized", "is_minimized",
                              "is_fullscreen", "is_always_on_top"})
    EXPECT_EQ(run(command).json(), false) << command;
}

TEST_F(WindowCommands, SizesArePhysicalPixels) {
  // Before a window is shown, gtk_window_get_size reports its default size, so the test knows the
  // logical size without a layout.
  gtk_window_set_default_size(windows.add("main").window, 320, 200);
  // The scale depends on the display the test runs on, so it is read and not assumed: 1 expects
  // 320 by 200, and 2 expects 640 by 400.
  const Json scale = run("scale_factor").json();
  ASSERT_TRUE(scale.is_number()) << scale;
  const double s = scale.get<double>();
  EXPECT_GE(s, 1.0);
  EXPECT_EQ(run("inner_size").json(), (Json{{"width", 320 * s}, {"height", 200 * s}}));
}

TEST_F(WindowCommands, MaximizableAndMinimizableComeFromTheRecord) {
  windows.add("main");
  EXPECT_EQ(run("is_maximizable").json(), true);  // no record: what the toolkit allows
  EXPECT_EQ(run("is_minimizable").json(), true);

  WindowSettings& fixed = record("fixed");
  fixed.maximizable = false;
  fixed.minimizable = false;
  windows.add("fixed");
  EXPECT_EQ(run("is_maximizable", {{"label", "fixed"}}).json(), false);
  EXPECT_EQ(run("is_minimizable", {{"label", "fixed"}}).json(), false);

  // A window that cannot be resized cannot be maximized, whatever its record says.
  gtk_window_set_resizable(windows.add("stiff").window, FALSE);
  // The record comes after the window here, which works because the handler looks it up on each
  // call.
  record("stiff");
  EXPECT_EQ(run("is_maximizable", {{"label", "stiff"}}).json(), false);
  EXPECT_EQ(run("is_minimizable", {{"label", "stiff"}}).json(), true);
}

TEST_F(WindowCommands, ThemeIsTheRecordsThenTheDesktops) {
  // The desktop is set to light below, so a dark answer for this window can only come from its
  // record. `main` has no record and follows the desktop as it changes.
  record("dark").theme = Theme::Dark;
  windows.add("dark");
  windows.add("main");
  app.theme = Theme::Light;
  EXPECT_EQ(run("theme", {{"label", "dark"}}).json(), "dark");
  EXPECT_EQ(run("theme").json(), "light");
  app.theme = Theme::Dark;
  EXPECT_EQ(run("theme").json(), "dark");
}

}  // namespace
}  // namespace pane::detail
