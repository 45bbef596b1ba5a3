/*
 * Turns key presses on the window and side-button presses on the web view into a PageKey and
 * carries it out on the view. The lookups are plain functions without a widget, so they can be
 * tested alone; `act` is the one place that touches the view. Its result goes back to GTK as the
 * handler's answer: true ends the event there, false lets it travel on to the page.
 */
#include "guards/reload_keys.hpp"

namespace pane::detail {
namespace {

struct Shortcut {
  guint keyval;  // lower case
  GdkModifierType modifiers;
  PageKey action;
};

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;
constexpr auto kAlt = GDK_MOD1_MASK;
constexpr GdkModifierType kNone = static_cast<GdkModifierType>(0);
// Key and modifiers together are unique in this table, so the order of rows doesn't matter.
// Letters must be entered in lower case, since the lookup lowers the pressed key first and an
// upper-case row would never match.
const Shortcut kShortcuts[] = {
    {GDK_KEY_F5, kNone, PageKey::Reload},
    {GDK_KEY_r, kCtrl, PageKey::Reload},
    {GDK_KEY_F5, kShift, PageKey::BypassCache},
    {GDK_KEY_r, static_cast<GdkModifierType>(kCtrl | kShift), PageKey::BypassCache},
    {GDK_KEY_Left, kAlt, PageKey::Back},
    {GDK_KEY_KP_Left, kAlt, PageKey::Back},
    {GDK_KEY_Back, kNone, PageKey::Back},
    {GDK_KEY_Right, kAlt, PageKey::Forward},
    {GDK_KEY_KP_Right, kAlt, PageKey::Forward},
    {GDK_KEY_Forward, kNone, PageKey::Forward},
};

// X11 numbers the mouse's side buttons 8 (back) and 9 (forward).
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

bool act(WebKitWebView* view, PageKey key) {
  switch (key) {
    case PageKey::Reload:
      webkit_web_view_reload(view);
      return true;
    case PageKey::BypassCache:
      webkit_web_view_reload_bypass_cache(view);
      return true;
    case PageKey::Back:
      // With no history to go to, the key is still reported as handled, so the page doesn't get it
      // instead.
      if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
      return true;
    case PageKey::Forward:
      if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
      return true;
    case PageKey::None:
      break;
  }
  return false;
}

}  // namespace

PageKey page_key_for(guint keyval, GdkModifierType state) {
  // Lock keys and pointer buttons do not change a shortcut.
  const auto held =
      static_cast<GdkModifierType>(state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                            GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK));
  const guint key = gdk_keyval_to_lower(keyval);
  // The modifiers must be equal, not merely included: Ctrl+Alt+R finds no row. Ctrl+R with Caps
  // Lock arrives as `R` with Control and Lock, is reduced to `r` with Control, and reloads.
  for (const Shortcut& s : kShortcuts)
    if (s.keyval == key && s.modifiers == held) return s.action;
  return PageKey::None;
}

PageKey page_key_for_button(guint button) {
  if (button == kBackButton) return PageKey::Back;
  if (button == kForwardButton) return PageKey::Forward;
  return PageKey::None;
}

std::vector<SignalConnection> connect_page_keys(GtkWindow* window, WebKitWebView* view) {
  std::vector<SignalConnection> out;
  out.push_back(connect_signal(
      window, "key-press-event",
      +[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
        return act(static_cast<WebKitWebView*>(data),
                   page_key_for(event->keyval, static_cast<GdkModifierType>(event->state)));
      },
      view));
  // On the view itself, before the engine takes the press for the page.
  out.push_back(connect_signal(
      view, "button-press-event",
      +[](GtkWidget* widget, GdkEventButton* event, gpointer) -> gboolean {
        // GDK adds separate double- and triple-click events to the plain presses; acting on them
        // too would make two quick presses go back three times.
        if (event->type != GDK_BUTTON_PRESS) return FALSE;
        return act(WEBKIT_WEB_VIEW(widget), page_key_for_button(event->button));
      },
      nullptr));
  return out;
}

}  // namespace pane::detail
