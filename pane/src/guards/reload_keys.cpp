#include "guards/reload_keys.hpp"

namespace pane::detail {
namespace {

struct Shortcut {
  guint keyval;  // lower case
  GdkModifierType modifiers;
  ReloadKind kind;
};

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;
constexpr GdkModifierType kNone = static_cast<GdkModifierType>(0);
const Shortcut kShortcuts[] = {
    {GDK_KEY_F5, kNone, ReloadKind::Reload},
    {GDK_KEY_r, kCtrl, ReloadKind::Reload},
    {GDK_KEY_F5, kShift, ReloadKind::BypassCache},
    {GDK_KEY_r, static_cast<GdkModifierType>(kCtrl | kShift), ReloadKind::BypassCache},
};

}  // namespace

ReloadKind reload_for_key(guint keyval, GdkModifierType state) {
  // Lock keys and pointer buttons do not change a shortcut.
  const auto held =
      static_cast<GdkModifierType>(state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                            GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK));
  const guint key = gdk_keyval_to_lower(keyval);
  for (const Shortcut& s : kShortcuts)
    if (s.keyval == key && s.modifiers == held) return s.kind;
  return ReloadKind::None;
}

SignalConnection connect_reload_keys(GtkWindow* window, WebKitWebView* view) {
  return connect_signal(
      window, "key-press-event",
      +[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
        auto* web_view = static_cast<WebKitWebView*>(data);
        switch (reload_for_key(event->keyval, static_cast<GdkModifierType>(event->state))) {
          case ReloadKind::Reload:
            webkit_web_view_reload(web_view);
            return TRUE;
          case ReloadKind::BypassCache:
            webkit_web_view_reload_bypass_cache(web_view);
            return TRUE;
          case ReloadKind::None:
            break;
        }
        return FALSE;
      },
      view);
}

}  // namespace pane::detail
