/*
 * Shows web page notifications through the desktop service and carries clicks and closings back to
 * the page. WebKit's notification id is the key of an entry in shown_, which exists before the
 * desktop is asked and gets the desktop's own id later. Either side may close first, even before
 * that id is known, so each callback looks the entry up again and does nothing to an entry that is
 * gone. Trusted origins are granted permission in advance and are written into the script injected
 * into the views.
 */
#include "chat/notifications.hpp"

#include <gdk/gdkx.h>

#include "chat/notification_text.hpp"
#include "pane/json.hpp"
#include "runtime/runtime.hpp"

namespace pane::scripts {
std::string_view notifications_js();
}

namespace pane::detail {
namespace {

constexpr const char* kAttentionKey = "pane-attention";

}  // namespace

void present_window(GtkWindow* window, const std::string& activation_token) {
  if (!activation_token.empty()) {
    // Carries the time of the click, so the window manager lets the window take the focus.
    gtk_window_set_startup_id(window, activation_token.c_str());
  }
  // Stays in use when the window has no GdkWindow yet or is not on X11. On X11 a current server
  // time is fetched, since a window manager may refuse the focus to a request without a recent
  // time.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
    time = gdk_x11_get_server_time(gdk_window);
#endif
  gtk_window_present_with_time(window, time);
}

void request_attention(GtkWindow* window) {
  if (gtk_window_is_active(window)) return;
  gtk_window_set_urgency_hint(window, TRUE);
  // One handler per window, owned by the window: it clears the hint and itself on focus.
  if (g_object_get_data(G_OBJECT(window), kAttentionKey) != nullptr) return;
  auto* clear = new SignalConnection(connect_signal(
      window, "notify::is-active",
      +[](GtkWindow* w, GParamSpec*, gpointer) {
        // The signal also fires when the window loses the focus, and then the hint must stay.
        if (!gtk_window_is_active(w)) return;
        gtk_window_set_urgency_hint(w, FALSE);
        g_object_set_data(G_OBJECT(w), kAttentionKey, nullptr);
      },
      nullptr));
  // Setting the key to null in the handler, or destroying the window, runs this destroy function,
  // which deletes the connection. The key is thus also the mark that a handler is already
  // installed.
  g_object_set_data_full(
      G_OBJECT(window), kAttentionKey, clear,
      +[](gpointer c) { delete static_cast<SignalConnection*>(c); });
}

PageNotifications::PageNotifications(Runtime& runtime, const PageTrust& trust,
                                     DesktopNotifications& desktop)
    : runtime_(runtime), trust_(trust), desktop_(desktop) {}

DesktopMessage PageNotifications::message(std::string summary, std::string body) const {
  const AppDefinition& def = runtime_.definition();
  DesktopMessage m;
  m.app_name = def.settings.product_name.value_or(def.identity.name);
  m.summary = std::move(summary);
  m.body = std::move(body);
  m.icon_name = runtime_.web_features().icon_name;
  m.desktop_entry = runtime_.web_features().desktop_entry;
  // The message gets the address of the icon in the definition, not a copy, so the definition must
  // stay alive while the message is in use.
  if (def.default_window_icon) m.image = &*def.default_window_icon;
  return m;
}

void PageNotifications::attach_context(WebKitWebContext* context) {
  // Asked before each web process starts; trusted pages find the permission granted at once.
  signals_.push_back(connect_signal(
      context, "initialize-notification-permissions",
      +[](WebKitWebContext* c, gpointer self) {
        GList* allowed = nullptr;
        for (const std::string& origin : static_cast<PageNotifications*>(self)->trust_.origins())
          allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
        webkit_web_context_initialize_notification_permissions(c, allowed, nullptr);
        // The call does not take over the list, so the list and its origins are released here.
        g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
      },
      this));
}

void PageNotifications::attach_view(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  std::string source(scripts::notifications_js());
  Json origins = Json::array();
  for (const std::string& origin : trust_.origins()) origins.push_back(origin);
  // The script holds this marker where the list of origins belongs. The JSON array put in its
  // place is also a valid JavaScript literal, with its strings quoted and escaped.
  const std::string_view marker = "@PANE_TRUSTED_ORIGINS@";
  if (auto at = source.find(marker); at != std::string::npos)
    source.replace(at, marker.size(), origins.dump());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference to the script, so this one is given up.
  webkit_user_script_unref(script);
  signals_.push_back(connect_signal(
      view, "show-notification",
      +[](WebKitWebView* v, WebKitNotification* n, gpointer self) -> gboolean {
        return static_cast<PageNotifications*>(self)->show(v, n);
      },
      this));
}

bool PageNotifications::show(WebKitWebView* view, WebKitNotification* notification) {
  const std::uint64_t key = webkit_notification_get_id(notification);
  const char* page = webkit_web_view_get_uri(view);
  // A notification from a page that is not trusted is closed at once. True is returned here too,
  // because it tells WebKit that the notification was handled and keeps its own default from
  // running.
  if (page == nullptr || !trust_.trusts(page)) {
    webkit_notification_close(notification);
    return true;
  }
  auto shown = std::make_unique<Shown>();
  shown->notification = GObjectPtr<WebKitNotification>::retain(notification);
  shown->view = view;
  shown->closed = connect_signal(
      notification, "closed",
      +[](WebKitNotification* n, gpointer self) {
        static_cast<PageNotifications*>(self)->on_withdrawn(webkit_notification_get_id(n));
      },
      this);
  // The entry must be stored before notify is called, as the callbacks find it by key and would
  // otherwise take the notification for one already gone.
  shown_[key] = std::move(shown);
  if (WindowHandle* window = runtime_.window_for_view(view)) request_attention(window->window);

  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  DesktopMessage m = message(bounded_text(title ? title : "", kMaxSummaryBytes),
                             bounded_text(body ? body : "", kMaxBodyBytes));
  // In the desktop notification standard, "default" is the action invoked by a click on the popup
  // itself.
  m.actions = {{"default", "Open"}};
  desktop_.notify(std::move(m),
                  DesktopCallbacks{
                      .shown = [this, key](std::optional<std::uint32_t> id) { on_shown(key, id); },
                      .action = [this, key](const std::string&,
                                            const std::string& token) { on_clicked(key, token); },
                      .closed = [this, key](std::uint32_t) { on_desktop_closed(key); },
                  });
  return true;
}

// Handles the desktop's answer to notify. If the entry is gone, a popup that did appear is closed,
// since nothing would track it. No id means that it could not be shown, so the page is told and
// the entry is dropped.
void PageNotifications::on_shown(std::uint64_t key, std::optional<std::uint32_t> id) {
  auto it = shown_.find(key);
  if (it == shown_.end()) {
    if (id) desktop_.close(*id);
    return;
  }
  if (!id) {
    report_failure(*it->second);
    shown_.erase(it);
    return;
  }
  it->second->id = id;
  // The page closed it while the id was still unknown, so the closing is made up for now.
  if (it->second->withdrawn) {
    desktop_.close(*id);
    shown_.erase(it);
  }
}

void PageNotifications::on_clicked(std::uint64_t key, const std::string& token) {
  auto it = shown_.find(key);
  if (it == shown_.end()) return;
  // The page gets its click even when no window is found for the view.
  if (WindowHandle* window = runtime_.window_for_view(it->second->view))
    present_window(window->window, token);
  webkit_notification_clicked(it->second->notification.get());
}

void PageNotifications::on_desktop_closed(std::uint64_t key) {
  auto it = shown_.find(key);
  if (it == shown_.end()) return;
  // Must be set before the notification is closed: on_withdrawn then returns early and neither
  // closes the popup a second time nor erases the entry, which is done below.
  it->second->closed_by_desktop = true;
  // Tells the page (its `close` event); our own handler of that then forgets it.
  GObjectPtr<WebKitNotification> n = it->second->notification;
  // The local reference keeps the notification alive during the call, whatever happens to the
  // entry. Erasing by key afterwards does no harm if it is already gone.
  webkit_notification_close(n.get());
  shown_.erase(key);
}

void PageNotifications::on_withdrawn(std::uint64_t key) {
  auto it = shown_.find(key);
  if (it == shown_.end()) return;
  Shown& shown = *it->second;
  if (shown.closed_by_desktop) return;
  // Without an id there is nothing to close yet. The entry stays, marked, so that on_shown can
  // close the popup when the id arrives.
  if (!shown.id) {
    shown.withdrawn = true;
    return;
  }
  desktop_.close(*shown.id);
  shown_.erase(it);
}

void PageNotifications::report_failure(const Shown& shown) const {
  // A view that no longer has a window is not touched.
  if (runtime_.window_for_view(shown.view) == nullptr) return;
  WebKitNotification* n = shown.notification.get();
  // JSON quoting turns page text into a string literal: a title a"b becomes "a\"b" and cannot end
  // the argument early. A missing text becomes an empty string.
  auto text = [](const char* s) { return Json(s ? s : "").dump(); };
  // The && makes the script do nothing in a page where the object is not defined.
  const std::string script =
      "window.__PANE_NOTIFICATIONS__&&window.__PANE_NOTIFICATIONS__.failed(" +
      text(webkit_notification_get_title(n)) + "," + text(webkit_notification_get_body(n)) + "," +
      text(webkit_notification_get_tag(n)) + ")";
  webkit_web_view_evaluate_javascript(shown.view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace pane::detail
