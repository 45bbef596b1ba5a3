#include "platform/appearance.hpp"

#include <dbus/dbus.h>

#include <cstdint>
#include <optional>

#include "runtime/runtime.hpp"
#include "runtime/thread_start.hpp"

namespace pane::detail {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's values: 0 no preference, 1 dark, 2 light.
std::optional<Theme> theme_from(std::uint32_t value) {
  if (value == 1) return Theme::Dark;
  if (value == 2) return Theme::Light;
  return std::nullopt;
}

// Reads a uint32 out of a variant, unwrapping the nested variant that Read answers with.
std::optional<std::uint32_t> read_uint(DBusMessageIter* iter) {
  while (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(iter, &inner);
    *iter = inner;
  }
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_UINT32) return std::nullopt;
  dbus_uint32_t value = 0;
  dbus_message_iter_get_basic(iter, &value);
  return value;
}

void forward(Runtime& runtime, std::uint32_t value) {
  runtime.post([&runtime, value] { runtime.set_desktop_theme(theme_from(value)); });
}

void read_initial(Runtime& runtime, DBusConnection* bus) {
  DBusMessage* call = dbus_message_new_method_call(kPortal, kPortalPath, kSettings, "Read");
  if (call == nullptr) return;
  const char* ns = kNamespace;
  const char* key = kKey;
  dbus_message_append_args(call, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, nullptr);
  dbus_message_unref(call);
  if (reply == nullptr) return;
  DBusMessageIter iter;
  if (dbus_message_iter_init(reply, &iter))
    if (auto value = read_uint(&iter)) forward(runtime, *value);
  dbus_message_unref(reply);
}

void handle_signal(Runtime& runtime, DBusMessage* message) {
  if (!dbus_message_is_signal(message, kSettings, "SettingChanged")) return;
  DBusMessageIter iter;
  if (!dbus_message_iter_init(message, &iter)) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return;
  dbus_message_iter_get_basic(&iter, &ns);
  if (!dbus_message_iter_next(&iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING)
    return;
  dbus_message_iter_get_basic(&iter, &key);
  if (std::string_view(ns) != kNamespace || std::string_view(key) != kKey) return;
  if (!dbus_message_iter_next(&iter)) return;
  if (auto value = read_uint(&iter)) forward(runtime, *value);
}

void run(Runtime& runtime, DBusConnection* bus) {
  read_initial(runtime, bus);
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      handle_signal(runtime, message);
      dbus_message_unref(message);
    }
  }
}

}  // namespace

void start_appearance_thread(Runtime& runtime) {
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (bus == nullptr) {
    dbus_error_free(&error);
    return;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  dbus_bus_add_match(bus,
                     "type='signal',interface='org.freedesktop.portal.Settings',"
                     "member='SettingChanged',arg0='org.freedesktop.appearance',"
                     "arg1='color-scheme'",
                     &error);
  if (dbus_error_is_set(&error)) {
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return;
  }
  // Lives until the process ends; the connection is this thread's alone from here on.
  start_detached_thread("desktop-appearance", [&runtime, bus] { run(runtime, bus); });
}

}  // namespace pane::detail
