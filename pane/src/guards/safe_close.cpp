#include "guards/safe_close.hpp"

namespace pane::detail {

std::vector<SignalConnection> connect_safe_close(GtkWindow* window, WebKitWebView* view) {
  std::vector<SignalConnection> out;
  out.push_back(connect_signal(
      window, "delete-event",
      +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        // The page answers through the view's `close` signal, or keeps the window.
        webkit_web_view_try_close(static_cast<WebKitWebView*>(data));
        return TRUE;
      },
      view));
  out.push_back(connect_signal(
      view, "close",
      +[](WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<GtkWidget*>(data)); },
      window));
  return out;
}

}  // namespace pane::detail
