/*
 * Pins the defaults of a window's settings, the sorting of addresses by scheme and the lookup of
 * windows by label. Each test builds its values in memory, so none needs a display or a running
 * application.
 */
#include "pane/definition.hpp"

#include <gtest/gtest.h>

namespace pane {
namespace {

TEST(WindowSettings, DefaultsApplyToFieldsLeftOut) {
  // Nothing is assigned, so the checks see what a definition gets for fields it leaves out;
  // changing a default changes windows that never mention the field.
  WindowSettings w;
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url.kind, WindowUrl::Kind::App);
  EXPECT_EQ(w.url.value, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_TRUE(w.visible && w.focus && w.focusable && w.shadow && w.drag_drop_enabled);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.center || w.always_on_top);
  EXPECT_FALSE(w.zoom_hotkeys_enabled || w.incognito || w.javascript_disabled);
  EXPECT_FALSE(w.theme.has_value());
  EXPECT_FALSE(w.data_directory.has_value());
}

TEST(WindowSettings, PositionNeedsBothCoordinates) {
  WindowSettings w;
  EXPECT_FALSE(w.position());
  w.x = 10;
  EXPECT_FALSE(w.position());
  // Clears x again so that y is tried alone as well; one coordinate by itself must not give a
  // position.
  w.x.reset();
  w.y = 20;
  EXPECT_FALSE(w.position());
  w.x = 10;
  ASSERT_TRUE(w.position());
  EXPECT_EQ(w.position()->x, 10);
  EXPECT_EQ(w.position()->y, 20);
}

TEST(WindowUrl, ClassifiesByScheme) {
  struct Case {
    const char* text;
    WindowUrl::Kind kind;
  };
  // A scheme other than http and https makes an address custom, even without a host, as in the
  // `data:` case; no scheme at all makes it the app's.
  const Case cases[] = {
      {"index.html", WindowUrl::Kind::App},
      {"sub/page.html", WindowUrl::Kind::App},
      {"https://example.test/chat.html", WindowUrl::Kind::External},
      {"http://127.0.0.1:8080/", WindowUrl::Kind::External},
      {"custom://localhost/x", WindowUrl::Kind::Custom},
      {"data:text/html,hi", WindowUrl::Kind::Custom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WindowUrl::parse(c.text).kind, c.kind);
    // The text is kept as written whatever its kind.
    EXPECT_EQ(WindowUrl::parse(c.text).value, c.text);
  }
}

TEST(AppDefinition, LooksUpWindowsByLabel) {
  AppDefinition def;
  WindowSettings a;
  a.label = "main";
  WindowSettings b;
  b.label = "other";
  def.settings.app.windows = {a, b};
  ASSERT_NE(def.window("other"), nullptr);
  EXPECT_EQ(def.window("other")->label, "other");
  // Labels are case-sensitive, and an unknown one gives null instead of the first window.
  EXPECT_EQ(def.window("Main"), nullptr);
  EXPECT_EQ(def.window(""), nullptr);
}

}  // namespace
}  // namespace pane
