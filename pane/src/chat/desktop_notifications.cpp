#include "chat/desktop_notifications.hpp"

#include <cstring>

#include "platform/dbus_loop.hpp"

namespace pane::detail {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 10000;
constexpr const char* kSignals =
    "type='signal',sender='org.freedesktop.Notifications',"
    "path='/org/freedesktop/Notifications',interface='org.freedesktop.Notifications'";

void append_string(DBusMessageIter* iter, const std::string& text) {
  const char* value = text.c_str();
  dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

// One hint of the form {sv}.
template <class Fill>
void append_hint(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  fill(&variant);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// The icon's pixels as the "image-data" hint: (iiibiiay) width, height, rowstride, alpha,
// bits per sample, channels, bytes.
void append_image(DBusMessageIter* variant, const WindowIcon& icon) {
  DBusMessageIter image, bytes;
  dbus_message_iter_open_container(variant, DBUS_TYPE_STRUCT, nullptr, &image);
  const dbus_int32_t width = static_cast<dbus_int32_t>(icon.width);
  const dbus_int32_t height = static_cast<dbus_int32_t>(icon.height);
  const dbus_int32_t rowstride = width * 4;
  const dbus_bool_t alpha = TRUE;
  const dbus_int32_t bits = 8;
  const dbus_int32_t channels = 4;
  dbus_message_iter_append_basic(&image, DBUS_TYPE_INT32, &width);
  dbus_message_iter_append_basic(&image, DBUS_TYPE_INT32, &height);
  dbus_message_iter_append_basic(&image, DBUS_TYPE_INT32, &rowstride);
  dbus_message_iter_append_basic(&image, DBUS_TYPE_BOOLEAN, &alpha);
  dbus_message_iter_append_basic(&image, DBUS_TYPE_INT32, &bits);
  dbus_message_iter_append_basic(&image, DBUS_TYPE_INT32, &channels);
  dbus_message_iter_open_container(&image, DBUS_TYPE_ARRAY, "y", &bytes);
  const unsigned char* data = icon.rgba.data();
  dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                       static_cast<int>(icon.rgba.size()));
  dbus_message_iter_close_container(&image, &bytes);
  dbus_message_iter_close_container(variant, &image);
}

DBusMessage* notify_call(const DesktopMessage& m) {
  DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
  if (call == nullptr) return nullptr;
  DBusMessageIter args, array, dict;
  dbus_message_iter_init_append(call, &args);
  append_string(&args, m.app_name);
  const dbus_uint32_t replaces = 0;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
  append_string(&args, m.icon_name);
  append_string(&args, m.summary);
  append_string(&args, m.body);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &array);
  for (const auto& [key, label] : m.actions) {
    append_string(&array, key);
    append_string(&array, label);
  }
  dbus_message_iter_close_container(&args, &array);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  if (!m.desktop_entry.empty())
    append_hint(&dict, "desktop-entry", "s",
                [&](DBusMessageIter* v) { append_string(v, m.desktop_entry); });
  if (m.image != nullptr &&
      m.image->rgba.size() == std::size_t{m.image->width} * m.image->height * 4)
    append_hint(&dict, "image-data", "(iiibiiay)",
                [&](DBusMessageIter* v) { append_image(v, *m.image); });
  dbus_message_iter_close_container(&args, &dict);
  const dbus_int32_t expire = -1;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire);
  return call;
}

}  // namespace

void DesktopNotifications::notify(DesktopMessage message, DesktopCallbacks callbacks) {
  switch (state_) {
    case State::Unavailable:
      if (callbacks.shown) callbacks.shown(std::nullopt);
      return;
    case State::Connected:
      send(std::move(message), std::move(callbacks));
      return;
    case State::Idle:
      state_ = State::Connecting;
      connect_session_bus([this](DBusConnection* bus) { connected(bus); });
      [[fallthrough]];
    case State::Connecting:
      waiting_.push_back(Queued{std::move(message), std::move(callbacks)});
      return;
  }
}

void DesktopNotifications::connected(DBusConnection* bus) {
  bus_ = bus;
  state_ = bus ? State::Connected : State::Unavailable;
  if (bus_ != nullptr) {
    dbus_bus_add_match(bus_, kSignals, nullptr);
    dbus_connection_add_filter(
        bus_,
        +[](DBusConnection*, DBusMessage* message, void* self) {
          return static_cast<DesktopNotifications*>(self)->on_message(message);
        },
        this, nullptr);
  }
  std::deque<Queued> waiting;
  waiting.swap(waiting_);
  for (Queued& q : waiting) notify(std::move(q.message), std::move(q.callbacks));
}

void DesktopNotifications::send(DesktopMessage message, DesktopCallbacks callbacks) {
  DBusMessage* call = notify_call(message);
  DBusPendingCall* pending = nullptr;
  if (call == nullptr || !dbus_connection_send_with_reply(bus_, call, &pending, kCallTimeoutMs) ||
      pending == nullptr) {
    if (call) dbus_message_unref(call);
    if (callbacks.shown) callbacks.shown(std::nullopt);
    return;
  }
  dbus_message_unref(call);
  struct Context {
    DesktopNotifications* self;
    DesktopCallbacks callbacks;
  };
  dbus_pending_call_set_notify(
      pending,
      +[](DBusPendingCall* p, void* data) {
        auto* ctx = static_cast<Context*>(data);
        DBusMessage* reply = dbus_pending_call_steal_reply(p);
        ctx->self->replied(reply, std::move(ctx->callbacks));
        if (reply) dbus_message_unref(reply);
      },
      new Context{this, std::move(callbacks)},
      +[](void* data) { delete static_cast<Context*>(data); });
  dbus_pending_call_unref(pending);
}

void DesktopNotifications::replied(DBusMessage* reply, DesktopCallbacks callbacks) {
  dbus_uint32_t id = 0;
  if (reply == nullptr || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
    if (callbacks.shown) callbacks.shown(std::nullopt);
    return;
  }
  if (const char* sender = dbus_message_get_sender(reply)) service_owner_ = sender;
  auto shown = callbacks.shown;
  live_[id] = std::move(callbacks);
  if (shown) shown(id);
}

void DesktopNotifications::close(std::uint32_t id) {
  if (bus_ == nullptr || !live_.contains(id)) return;
  DBusMessage* call =
      dbus_message_new_method_call(kService, kPath, kInterface, "CloseNotification");
  if (call == nullptr) return;
  const dbus_uint32_t value = id;
  dbus_message_append_args(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  dbus_message_set_no_reply(call, TRUE);
  dbus_connection_send(bus_, call, nullptr);
  dbus_message_unref(call);
}

DBusHandlerResult DesktopNotifications::on_message(DBusMessage* message) {
  if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    // The bus went away: what was shown can no longer be clicked, later ones fail at once.
    state_ = State::Unavailable;
    live_.clear();
    tokens_.clear();
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL ||
      !dbus_message_has_interface(message, kInterface))
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  // Only the service that showed our notifications may speak for them.
  const char* sender = dbus_message_get_sender(message);
  if (sender == nullptr || service_owner_ != sender) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

  dbus_uint32_t id = 0;
  if (dbus_message_has_member(message, "ActionInvoked") ||
      dbus_message_has_member(message, "ActivationToken")) {
    const char* text = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &text,
                               DBUS_TYPE_INVALID))
      return DBUS_HANDLER_RESULT_HANDLED;
    auto it = live_.find(id);
    if (it == live_.end()) return DBUS_HANDLER_RESULT_HANDLED;
    if (dbus_message_has_member(message, "ActivationToken")) {
      tokens_[id] = text;
    } else if (it->second.action) {
      auto token = tokens_.extract(id);
      auto action = it->second.action;
      action(text, token ? token.mapped() : std::string());
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (dbus_message_has_member(message, "NotificationClosed")) {
    dbus_uint32_t reason = 0;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                               DBUS_TYPE_INVALID))
      return DBUS_HANDLER_RESULT_HANDLED;
    auto node = live_.extract(id);
    tokens_.erase(id);
    if (node && node.mapped().closed) node.mapped().closed(reason);
  }
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace pane::detail
