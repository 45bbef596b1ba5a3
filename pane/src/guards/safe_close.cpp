#include "guards/safe_close.hpp"

#include "chat/script_dialogs.hpp"

namespace pane::detail {
namespace {

// How long a page has to answer a close request before the window goes without it.
constexpr guint kPageAnswerMs = 1500;
constexpr const char* kTimerKey = "pane-close-timer";
// Marks the windows whose close requests always reach them.
constexpr const char* kSafeCloseKey = "pane-safe-close";

struct CloseTimer {
  GtkWidget* window;
  WebKitWebView* view;
  guint source = 0;
  ~CloseTimer() {
    if (source != 0) g_source_remove(source);
  }
};

gboolean on_overdue(gpointer data) {
  auto* timer = static_cast<CloseTimer*>(data);
  switch (page_close_state(timer->view)) {
    case CloseWait::Asking:
      // The user is answering the leave-page question.
      return G_SOURCE_CONTINUE;
    case CloseWait::Stayed:
      timer->source = 0;
      return G_SOURCE_REMOVE;
    case CloseWait::Unanswered:
      break;
  }
  timer->source = 0;
  gtk_widget_destroy(timer->window);
  return G_SOURCE_REMOVE;
}

void wait_for_page(GtkWidget* window, WebKitWebView* view) {
  auto* timer = new CloseTimer{window, view};
  // Kept on the window, so the timer goes with it, or with the next request's.
  g_object_set_data_full(
      G_OBJECT(window), kTimerKey, timer, +[](gpointer p) { delete static_cast<CloseTimer*>(p); });
  timer->source = g_timeout_add(kPageAnswerMs, on_overdue, timer);
}

// The toolkit drops a window's close request while a modal dialog holds the grab of its
// window group, so a page's dialog would keep the window. Close requests go to their window
// whatever holds the grab; every other event takes the toolkit's own way.
void deliver_event(GdkEvent* event, gpointer) {
  if (event->type == GDK_DELETE) {
    GtkWidget* widget = gtk_get_event_widget(event);
    if (widget != nullptr && GTK_IS_WINDOW(widget) &&
        g_object_get_data(G_OBJECT(widget), kSafeCloseKey) != nullptr) {
      g_object_ref(widget);
      if (!gtk_widget_event(widget, event)) gtk_widget_destroy(widget);
      g_object_unref(widget);
      return;
    }
  }
  gtk_main_do_event(event);
}

}  // namespace

std::vector<SignalConnection> connect_safe_close(GtkWindow* window, WebKitWebView* view) {
  static const bool delivering = [] {
    gdk_event_handler_set(deliver_event, nullptr, nullptr);
    return true;
  }();
  (void)delivering;
  g_object_set_data(G_OBJECT(window), kSafeCloseKey, GINT_TO_POINTER(1));
  std::vector<SignalConnection> out;
  out.push_back(connect_signal(
      window, "delete-event",
      +[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
        auto* v = static_cast<WebKitWebView*>(data);
        if (page_close_requested(v) == CloseRequest::CloseNow) {
          gtk_widget_destroy(w);
          return TRUE;
        }
        // The page answers through the view's `close` signal, or keeps the window.
        webkit_web_view_try_close(v);
        wait_for_page(w, v);
        return TRUE;
      },
      view));
  out.push_back(connect_signal(
      view, "close",
      +[](WebKitWebView*, gpointer data) { gtk_widget_destroy(static_cast<GtkWidget*>(data)); },
      window));
  out.push_back(connect_signal(
      window, "destroy",
      +[](GtkWidget* w, gpointer) { g_object_set_data(G_OBJECT(w), kTimerKey, nullptr); },
      nullptr));
  return out;
}

}  // namespace pane::detail
