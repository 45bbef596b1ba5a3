#include "guards/safe_close.hpp"

namespace pane::detail {
namespace {

constexpr const char* kClosingKey = "pane-close-requested";

}  // namespace

std::vector<SignalConnection> connect_safe_close(GtkWindow* window, WebKitWebView* view) {
  std::vector<SignalConnection> out;
  out.push_back(connect_signal(
      window, "delete-event",
      +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto* web_view = static_cast<WebKitWebView*>(data);
        g_object_set_data(G_OBJECT(web_view), kClosingKey, GINT_TO_POINTER(1));
        // The page answers through the view's `close` signal, or keeps the window.
        webkit_web_view_try_close(web_view);
        return TRUE;
      },
      view));
  out.push_back(connect_signal(
      view, "close",
      +[](WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<GtkWidget*>(data)); },
      window));
  // A new page has its own question, not the close request's.
  out.push_back(connect_signal(
      view, "load-changed",
      +[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_STARTED)
          g_object_set_data(G_OBJECT(web_view), kClosingKey, nullptr);
      },
      nullptr));
  return out;
}

bool take_close_request(WebKitWebView* view) {
  const bool requested = g_object_get_data(G_OBJECT(view), kClosingKey) != nullptr;
  g_object_set_data(G_OBJECT(view), kClosingKey, nullptr);
  return requested;
}

}  // namespace pane::detail
