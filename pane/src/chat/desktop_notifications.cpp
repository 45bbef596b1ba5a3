/*
 * Sends notifications over D-Bus without blocking and routes the service's signals back to the
 * callbacks of the notification they belong to. A message goes out at once when the connection and
 * the service's capabilities are known; otherwise it waits in waiting_ while connected(),
 * ask_capabilities() and learned() run in turn, and learned() passes the queue through notify()
 * again. A successful reply files the callbacks in live_ under the service's id, where on_signal()
 * looks them up until the notification closes. Pending D-Bus calls hold a bare pointer to the
 * object, so their handlers must check for cancellation before touching it.
 */
#include "chat/desktop_notifications.hpp"

#include "chat/notification_text.hpp"
#include "platform/session_bus.hpp"

namespace pane::detail {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 10000;

// True means the object may already be gone, so the caller must return without using its self
// pointer. A null error counts as not cancelled.
bool cancelled(const GErrorPtr& error) {
  return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Builds the argument tuple of Notify as a floating variant, which the message it is set on takes
// over. The image behind m.image is borrowed and read only here, so it has to outlive any wait in
// the queue.
GVariant* notify_arguments(const DesktopMessage& m, bool markup) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& [key, label] : m.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  if (!m.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(m.desktop_entry.c_str()));
  // The pixel count must match the dimensions exactly, or the notification goes out without its
  // image. The product is taken in size_t: 48 by 48 needs 48 * 48 * 4 = 9216 bytes, with a
  // rowstride of 48 * 4 = 192.
  if (m.image != nullptr &&
      m.image->rgba.size() == std::size_t{m.image->width} * m.image->height * 4) {
    // width, height, rowstride, alpha, bits per sample, channels, bytes
    const auto width = static_cast<gint32>(m.image->width);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, m.image->rgba.data(),
                                                m.image->rgba.size(), 1);
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", width, static_cast<gint32>(m.image->height),
                                        width * 4, TRUE, 8, 4, bytes));
  }
  const std::string summary = summary_text(m.summary);
  const std::string body = body_text(m.body, markup);
  // Both builders are consumed by this call and must not be used afterwards. The 0 asks for a new
  // notification instead of replacing one, and -1 leaves the expiry time to the service.
  return g_variant_new("(susssasa{sv}i)", m.app_name.c_str(), 0u, m.icon_name.c_str(),
                       summary.c_str(), body.c_str(), &actions, &hints, -1);
}

}  // namespace

DesktopNotifications::DesktopNotifications()
    : cancel_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

DesktopNotifications::~DesktopNotifications() {
  // Cancelling makes pending calls finish with a cancelled error, at which their handlers return
  // early. Messages still queued are dropped without a call to shown.
  g_cancellable_cancel(cancel_.get());
  unsubscribe();
}

void DesktopNotifications::notify(DesktopMessage message, DesktopCallbacks callbacks) {
  if (state_ == State::Connected && g_dbus_connection_is_closed(bus_.get())) forget_connection();
  if (state_ == State::Connected && capabilities_known_) {
    send(std::move(message), std::move(callbacks));
    return;
  }
  // The message is queued and the state changed before the bus is requested, so connected() finds
  // both in place however soon it is called. Further messages that come while connecting just join
  // the queue.
  waiting_.push_back(Queued{std::move(message), std::move(callbacks)});
  if (state_ == State::Idle) {
    state_ = State::Connecting;
    // This request has no cancellable, so the weak pointer to alive_ tells the callback whether
    // the object still exists.
    main_session_bus().get([this, alive = std::weak_ptr<char>(alive_)](GDBusConnection* bus) {
      if (alive.lock()) connected(bus);
    });
  } else if (state_ == State::Connected && !asking_) {
    // Reached when the service changed owner since the last answer. The asking_ flag keeps several
    // messages in a row from each starting a question of their own.
    ask_capabilities();
  }
}

void DesktopNotifications::connected(GDBusConnection* bus) {
  if (bus == nullptr) {
    // Back to Idle before the callbacks run, so that a notify() made from one of them, or later,
    // starts a fresh attempt.
    state_ = State::Idle;
    fail_waiting();
    return;
  }
  bus_ = GObjectPtr<GDBusConnection>::retain(bus);
  state_ = State::Connected;
  signals_ = g_dbus_connection_signal_subscribe(
      bus, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char* sender, const char*, const char*, const char* member,
          GVariant* parameters, gpointer self) {
        static_cast<DesktopNotifications*>(self)->on_signal(sender, member, parameters);
      },
      this, nullptr);
  // Another service may read the body differently.
  owner_changes_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kService, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
          gpointer self) { static_cast<DesktopNotifications*>(self)->capabilities_known_ = false; },
      this, nullptr);
  ask_capabilities();
}

void DesktopNotifications::ask_capabilities() {
  asking_ = true;
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        GErrorPtr error;
        GVariant* answer =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        // Must come before any use of self. Other errors fall through with an empty list, so the
        // queue still moves on.
        if (cancelled(error)) return;
        std::vector<std::string> capabilities;
        if (answer != nullptr) {
          GVariantIter* names = nullptr;
          g_variant_get(answer, "(as)", &names);
          // Each name points into the answer, so it is copied into the vector before the answer is
          // released.
          const char* name = nullptr;
          while (g_variant_iter_next(names, "&s", &name)) capabilities.emplace_back(name);
          g_variant_iter_free(names);
          g_variant_unref(answer);
        }
        static_cast<DesktopNotifications*>(self)->learned(capabilities);
      },
      this);
}

void DesktopNotifications::learned(const std::vector<std::string>& capabilities) {
  asking_ = false;
  // A service that cannot answer this will not show anything either; Notify says so.
  capabilities_known_ = true;
  markup_ = reads_body_markup(capabilities);
  std::deque<Queued> waiting;
  // notify() may put a message back into waiting_, for instance when the connection has closed
  // meanwhile, so the loop runs over a detached queue. capabilities_known_ is already true, which
  // lets messages on an open connection go straight to send().
  waiting.swap(waiting_);
  for (Queued& q : waiting) notify(std::move(q.message), std::move(q.callbacks));
}

void DesktopNotifications::send(DesktopMessage message, DesktopCallbacks callbacks) {
  auto call = GObjectPtr<GDBusMessage>::adopt(
      g_dbus_message_new_method_call(kService, kPath, kInterface, "Notify"));
  g_dbus_message_set_body(call.get(), notify_arguments(message, markup_));
  struct Context {
    DesktopNotifications* self;
    DesktopCallbacks callbacks;
  };
  // The reply, not just its value: its sender is the one service that may speak for these.
  g_dbus_connection_send_message_with_reply(
      bus_.get(), call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr,
      cancel_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership first, so the context is freed on the cancelled path too.
        std::unique_ptr<Context> ctx(static_cast<Context*>(data));
        GErrorPtr error;
        auto reply =
            GObjectPtr<GDBusMessage>::adopt(g_dbus_connection_send_message_with_reply_finish(
                G_DBUS_CONNECTION(source), result, error.out()));
        if (cancelled(error)) return;
        ctx->self->replied(reply.get(), std::move(ctx->callbacks));
      },
      new Context{this, std::move(callbacks)});
}

void DesktopNotifications::replied(GDBusMessage* reply, DesktopCallbacks callbacks) {
  GVariant* body = reply ? g_dbus_message_get_body(reply) : nullptr;
  // An error sent by the service arrives as an ordinary message here and leaves the GError unset,
  // hence the check of the message type. The body type is checked before unpacking.
  if (reply == nullptr ||
      g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
    if (callbacks.shown) callbacks.shown(std::nullopt);
    return;
  }
  std::uint32_t id = 0;
  g_variant_get(body, "(u)", &id);
  if (const char* sender = g_dbus_message_get_sender(reply)) service_owner_ = sender;
  // The copy is needed because the callbacks are moved into live_ next. Filing them first means
  // that shown can already call close() with the id it receives.
  auto shown = callbacks.shown;
  live_[id] = std::move(callbacks);
  if (shown) shown(id);
}

void DesktopNotifications::close(std::uint32_t id) {
  // The entry stays in live_ after this, so the closed callback still runs when the service's
  // NotificationClosed signal arrives.
  if (!bus_ || !live_.contains(id)) return;
  // No callback: the call goes out expecting no reply.
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

void DesktopNotifications::on_signal(const char* sender, const char* member, GVariant* parameters) {
  // Only the service that showed our notifications may speak for them.
  if (sender == nullptr || service_owner_ != sender) return;
  const std::string_view name = member;
  std::uint32_t id = 0;
  if (name == "ActionInvoked" || name == "ActivationToken") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    const char* text = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &text);
    auto it = live_.find(id);
    if (it == live_.end()) return;
    if (name == "ActivationToken") {
      // The token is parked until the action that follows it; an action with no token before it
      // gets an empty string.
      tokens_[id] = text;
    } else if (it->second.action) {
      auto token = tokens_.extract(id);
      // Called through a copy because the callback may call notify(), which can clear live_
      // through forget_connection().
      auto action = it->second.action;
      action(text, token ? token.mapped() : std::string());
    }
  } else if (name == "NotificationClosed") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    // Taken out before the callback runs, so closed is called at most once for an entry and the id
    // is already unknown to close().
    auto node = live_.extract(id);
    tokens_.erase(id);
    if (node && node.mapped().closed) node.mapped().closed(reason);
  }
}

void DesktopNotifications::unsubscribe() {
  if (!bus_) return;
  if (signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), signals_);
  if (owner_changes_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), owner_changes_);
  signals_ = owner_changes_ = 0;
}

// The closed callbacks of live notifications are dropped without being called. waiting_ is left
// alone, so messages queued on the old connection go out on the next one.
void DesktopNotifications::forget_connection() {
  // The bus went away: what was shown can no longer be clicked; the next one reconnects.
  unsubscribe();
  bus_ = {};
  state_ = State::Idle;
  capabilities_known_ = asking_ = false;
  service_owner_.clear();
  live_.clear();
  tokens_.clear();
}

void DesktopNotifications::fail_waiting() {
  std::deque<Queued> waiting;
  // A shown callback may queue a new message, which must wait for the next attempt and not be
  // failed in this loop.
  waiting.swap(waiting_);
  for (Queued& q : waiting)
    if (q.callbacks.shown) q.callbacks.shown(std::nullopt);
}

}  // namespace pane::detail
