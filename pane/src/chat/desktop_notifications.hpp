#pragma once

// A client of the desktop's notification service (org.freedesktop.Notifications on the
// session bus). It connects on first use without waiting for the bus, asks the service once
// what it can show, and from then on works from the main loop: nothing waits on the bus, and
// with no bus or no service every notification simply fails.

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pane/definition.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

struct DesktopMessage {
  std::string app_name;
  std::string summary;
  // Plain text; escaped for services that read the body as markup.
  std::string body;
  std::string icon_name;
  std::string desktop_entry;
  const WindowIcon* image = nullptr;
  // Action key and label; the key "default" is the click on the notification itself.
  std::vector<std::pair<std::string, std::string>> actions;
};

struct DesktopCallbacks {
  // The service's id for the notification, or nothing when it could not be shown.
  std::function<void(std::optional<std::uint32_t> id)> shown;
  // An action was invoked; the token, when the service sent one, lets the window take focus.
  std::function<void(const std::string& action, const std::string& activation_token)> action;
  // The service closed it (expired, dismissed, withdrawn).
  std::function<void(std::uint32_t reason)> closed;
};

class DesktopNotifications {
 public:
  DesktopNotifications();
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void notify(DesktopMessage message, DesktopCallbacks callbacks);
  void close(std::uint32_t id);

 private:
  enum class State { Idle, Connecting, Connected };
  struct Queued {
    DesktopMessage message;
    DesktopCallbacks callbacks;
  };

  void connected(GDBusConnection* bus);
  void ask_capabilities();
  void learned(const std::vector<std::string>& capabilities);
  void send(DesktopMessage message, DesktopCallbacks callbacks);
  void replied(GDBusMessage* reply, DesktopCallbacks callbacks);
  void on_signal(const char* sender, const char* member, GVariant* parameters);
  void unsubscribe();
  void forget_connection();
  void fail_waiting();

  State state_ = State::Idle;
  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> cancel_;  // cancelled when this goes, so late replies find nothing
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  guint signals_ = 0;
  guint owner_changes_ = 0;
  bool capabilities_known_ = false;  // until the service's owner changes
  bool asking_ = false;
  bool markup_ = false;
  std::string service_owner_;   // unique name of the service that answered
  std::deque<Queued> waiting_;  // sent once the bus and the service's capabilities are known
  std::map<std::uint32_t, DesktopCallbacks> live_;
  std::map<std::uint32_t, std::string> tokens_;
};

}  // namespace pane::detail
