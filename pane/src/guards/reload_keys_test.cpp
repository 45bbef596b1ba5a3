/*
 * Checks the two lookups from input to PageKey, without a window or a web view. The key table
 * mixes real shortcuts with near misses, so that a match that is too loose fails as surely as a
 * missing shortcut.
 */
#include "guards/reload_keys.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

// Masks joined with `|` are kept as int in the table, and C++ doesn't convert that back to the
// enum by itself.
GdkModifierType mods(int m) { return static_cast<GdkModifierType>(m); }

TEST(PageKeys, TheShortcutsAndNothingElse) {
  struct Case {
    guint key;
    int state;
    PageKey action;
  };
  // Num Lock and Caps Lock must make no difference, while one extra Ctrl, Shift or Alt must: F5
  // with Num Lock reloads, F5 with Ctrl does nothing.
  const Case cases[] = {
      {GDK_KEY_F5, 0, PageKey::Reload},
      {GDK_KEY_r, GDK_CONTROL_MASK, PageKey::Reload},
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_LOCK_MASK, PageKey::Reload},
      {GDK_KEY_F5, GDK_SHIFT_MASK, PageKey::BypassCache},
      // With Shift held the key arrives upper case.
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, PageKey::BypassCache},
      {GDK_KEY_F5, GDK_MOD2_MASK, PageKey::Reload},  // Num Lock
      {GDK_KEY_Left, GDK_MOD1_MASK, PageKey::Back},
      {GDK_KEY_Left, GDK_MOD1_MASK | GDK_MOD2_MASK, PageKey::Back},
      {GDK_KEY_KP_Left, GDK_MOD1_MASK, PageKey::Back},
      {GDK_KEY_Back, 0, PageKey::Back},
      {GDK_KEY_Right, GDK_MOD1_MASK, PageKey::Forward},
      {GDK_KEY_Forward, 0, PageKey::Forward},
      {GDK_KEY_r, 0, PageKey::None},
      {GDK_KEY_R, GDK_SHIFT_MASK, PageKey::None},
      {GDK_KEY_r, GDK_CONTROL_MASK | GDK_MOD1_MASK, PageKey::None},
      {GDK_KEY_F5, GDK_CONTROL_MASK, PageKey::None},
      {GDK_KEY_F5, GDK_MOD1_MASK, PageKey::None},
      {GDK_KEY_F4, 0, PageKey::None},
      {GDK_KEY_w, GDK_CONTROL_MASK, PageKey::None},
      // Plain arrows move the caret in the page; Ctrl+Alt arrows belong to the desktop.
      {GDK_KEY_Left, 0, PageKey::None},
      {GDK_KEY_Right, GDK_SHIFT_MASK, PageKey::None},
      {GDK_KEY_Left, GDK_CONTROL_MASK | GDK_MOD1_MASK, PageKey::None},
      {GDK_KEY_BackSpace, 0, PageKey::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_key_for(c.key, mods(c.state)), c.action) << c.key << " " << c.state;
}

TEST(PageKeys, OnlyTheSideButtonsGoBackAndForward) {
  EXPECT_EQ(page_key_for_button(8), PageKey::Back);
  EXPECT_EQ(page_key_for_button(9), PageKey::Forward);
  // Includes 7 and 10, the direct neighbours of the two side buttons, and 4 to 7, which X11 uses
  // for scrolling.
  for (guint other : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u})
    EXPECT_EQ(page_key_for_button(other), PageKey::None) << other;
}

}  // namespace
}  // namespace pane::detail
