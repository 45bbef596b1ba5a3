#pragma once

// Page notifications: trusted pages may notify from their first load, without being asked;
// each notification goes to the desktop's notification service. A click on it brings the
// window forward and reaches the page; the service closing it, or the page withdrawing it,
// closes it on the other side too.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/desktop_notifications.hpp"
#include "chat/page_trust.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class Runtime;

// Brings the window forward and gives it the keyboard focus, with the token a notification
// service hands over for that when it has one.
void present_window(GtkWindow* window, const std::string& activation_token);

// Sets the window's urgency hint when it does not have the focus, until it gets it, so the
// taskbar flags a window whose page has just notified.
void request_attention(GtkWindow* window);

class PageNotifications {
 public:
  PageNotifications(Runtime& runtime, const PageTrust& trust, DesktopNotifications& desktop);

  void attach_context(WebKitWebContext* context);
  void attach_view(WebKitWebView* view);

  // The message every desktop notification of this application starts from.
  DesktopMessage message(std::string summary, std::string body) const;

 private:
  struct Shown {
    GObjectPtr<WebKitNotification> notification;
    WebKitWebView* view = nullptr;
    std::optional<std::uint32_t> id;  // the service's, once it answered
    bool withdrawn = false;           // the page closed it before the service answered
    bool closed_by_desktop = false;
    SignalConnection closed;
  };

  bool show(WebKitWebView* view, WebKitNotification* notification);
  void on_shown(std::uint64_t key, std::optional<std::uint32_t> id);
  void on_clicked(std::uint64_t key, const std::string& token);
  void on_desktop_closed(std::uint64_t key);
  void on_withdrawn(std::uint64_t key);
  void report_failure(const Shown& shown) const;

  Runtime& runtime_;
  const PageTrust& trust_;
  DesktopNotifications& desktop_;
  std::map<std::uint64_t, std::unique_ptr<Shown>> shown_;
  std::vector<SignalConnection> signals_;
};

}  // namespace pane::detail
