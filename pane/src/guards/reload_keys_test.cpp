#include "guards/reload_keys.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

GdkModifierType mods(int m) { return static_cast<GdkModifierType>(m); }

TEST(ReloadKeys, TheFourShortcutsAndNothingElse) {
  struct Case {
    guint key;
    int state;
    ReloadKind kind;
  };
  const Case cases[] = {
      {GDK_KEY_F5, 0, ReloadKind::Reload},
      {GDK_KEY_r, GDK_CONTROL_MASK, ReloadKind::Reload},
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_LOCK_MASK, ReloadKind::Reload},
      {GDK_KEY_F5, GDK_SHIFT_MASK, ReloadKind::BypassCache},
      // With Shift held the key arrives upper case.
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, ReloadKind::BypassCache},
      {GDK_KEY_F5, GDK_MOD2_MASK, ReloadKind::Reload},  // Num Lock
      {GDK_KEY_r, 0, ReloadKind::None},
      {GDK_KEY_R, GDK_SHIFT_MASK, ReloadKind::None},
      {GDK_KEY_r, GDK_CONTROL_MASK | GDK_MOD1_MASK, ReloadKind::None},
      {GDK_KEY_F5, GDK_CONTROL_MASK, ReloadKind::None},
      {GDK_KEY_F5, GDK_MOD1_MASK, ReloadKind::None},
      {GDK_KEY_F4, 0, ReloadKind::None},
      {GDK_KEY_w, GDK_CONTROL_MASK, ReloadKind::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reload_for_key(c.key, mods(c.state)), c.kind) << c.key << " " << c.state;
}

}  // namespace
}  // namespace pane::detail
