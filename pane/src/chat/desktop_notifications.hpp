#pragma once

// A client of the desktop's notification service (org.freedesktop.Notifications on the
// session bus). It connects on first use, on a helper thread, and from then on works from the
// main loop: nothing waits on the bus, and with no bus or no service every notification
// simply fails.

#include <dbus/dbus.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pane/definition.hpp"

namespace pane::detail {

struct DesktopMessage {
  std::string app_name;
  std::string summary;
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
  DesktopNotifications() = default;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void notify(DesktopMessage message, DesktopCallbacks callbacks);
  void close(std::uint32_t id);

 private:
  enum class State { Idle, Connecting, Connected, Unavailable };
  struct Queued {
    DesktopMessage message;
    DesktopCallbacks callbacks;
  };

  void connected(DBusConnection* bus);
  void send(DesktopMessage message, DesktopCallbacks callbacks);
  void replied(DBusMessage* reply, DesktopCallbacks callbacks);
  DBusHandlerResult on_message(DBusMessage* message);

  State state_ = State::Idle;
  DBusConnection* bus_ = nullptr;  // private, lives as long as the process
  std::string service_owner_;      // unique name of the service that answered
  std::deque<Queued> waiting_;     // sent once the bus is there
  std::map<std::uint32_t, DesktopCallbacks> live_;
  std::map<std::uint32_t, std::string> tokens_;
};

}  // namespace pane::detail
