/*
 * Builds the guards of one window, connects them, and ties their lifetime to the web view. The
 * state they need sits in one heap object, so the pointers given to the signal handlers stay valid
 * until the view drops it.
 */
#include "guards/window_guards.hpp"

#include <memory>
#include <vector>

#include "guards/drop_guard.hpp"
#include "guards/navigation_guard.hpp"
#include "guards/reload_keys.hpp"
#include "guards/safe_close.hpp"
#include "recovery/load_recovery.hpp"

namespace pane::detail {
namespace {

constexpr const char* kGuardsKey = "pane-window-guards";

// Members are destroyed in reverse order, so `signals` must stay last: its handlers hold pointers
// to `drops` and `popups`.
struct WindowGuards {
  WindowGuards(WebKitWebView* view, const ErrorPageLook& look) : recovery(view, look) {}
  LoadRecovery recovery;
  DropGuard drops;
  PopupPace popups;
  std::vector<SignalConnection> signals;
};

}  // namespace

void attach_window_guards(GtkWindow* window, WebKitWebView* view, const WindowSettings& settings,
                          const ErrorPageLook& look) {
  auto guards = std::make_unique<WindowGuards>(view, look);
  guards->drops.attach(GTK_WIDGET(view), settings.drag_drop_enabled);
  for (SignalConnection& c : guard_navigations(view, &guards->drops, &guards->popups))
    guards->signals.push_back(std::move(c));
  for (SignalConnection& c : connect_page_keys(window, view))
    guards->signals.push_back(std::move(c));
  for (SignalConnection& c : connect_safe_close(window, view))
    guards->signals.push_back(std::move(c));
  // Released when the view is destroyed, before its handlers could run on a half-gone window.
  g_object_set_data_full(
      G_OBJECT(view), kGuardsKey, guards.release(),
      +[](gpointer data) { delete static_cast<WindowGuards*>(data); });
  // Clearing the key runs the delete function now rather than when the last reference to the view
  // goes. A repeated `destroy` finds nothing left to delete.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     g_object_set_data(G_OBJECT(widget), kGuardsKey, nullptr);
                   }),
                   nullptr);
}

}  // namespace pane::detail
