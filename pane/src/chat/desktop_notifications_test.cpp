/*
 * Runs the real client against a notification service made by the test, over a private D-Bus
 * daemon. The client uses the connection shared on this thread, while each StandIn and the
 * stranger have connections of their own, so the bus gives them different sender names. Callbacks
 * write into an Outcome, and run_until turns the main loop until the awaited result is there. The
 * tests cover escaping and the change of service, signals from the wrong sender, a missing
 * service, and reconnecting. The private bus has to be up before any connection is made.
 */
#include "chat/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/session_bus.hpp"
#include "run_until.hpp"

namespace pane::detail {
namespace {

using pane::testing::run_until;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// GDBus checks incoming calls against this description, so the argument types must match the tuple
// the client builds, (susssasa{sv}i).
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/>"
    "<arg type='s'/><arg type='as'/><arg type='a{sv}'/><arg type='i'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u'/></method>"
    "</interface></node>";

GTestDBus* suite_bus = nullptr;

// Opens a separate connection instead of the shared one. The message bus flag makes GDBus register
// with the daemon, which is what gives the peer its unique name.
GObjectPtr<GDBusConnection> connect() {
  const auto flags =
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(suite_bus), flags, nullptr, nullptr, nullptr));
  EXPECT_TRUE(bus);
  return bus;
}

// Once the bus answers this peer, it has routed everything the peer sent before.
void settle(GDBusConnection* peer) {
  GVariant* id = g_dbus_connection_call_sync(peer, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (id) g_variant_unref(id);
}

// The client's own connection: the one every client on this thread shares.
GDBusConnection* client_bus() {
  GDBusConnection* found = nullptr;
  bool done = false;
  main_session_bus().get([&](GDBusConnection* bus) {
    found = bus;
    done = true;
  });
  // The callback writes to locals by reference, so the loop must run until it has been called.
  run_until(done);
  return found;
}

// A notification service of the test's own, on its own connection.
class StandIn {
 public:
  // The object is registered before the name is requested, so whoever sees the name taken also
  // finds the object behind it. Calls receive this as a bare pointer and are handled while the
  // test turns the main loop.
  explicit StandIn(std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)), bus_(connect()) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char*, const char*, const char*, const char* method,
            GVariant* parameters, GDBusMethodInvocation* invocation,
            gpointer self) { static_cast<StandIn*>(self)->called(method, parameters, invocation); },
        nullptr,
        nullptr,
        {}};
    object_ = g_dbus_connection_register_object(bus_.get(), kPath, node->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    EXPECT_NE(owned, nullptr);
    if (owned) g_variant_unref(owned);
  }
  ~StandIn() {
    g_dbus_connection_unregister_object(bus_.get(), object_);
    // Closing the connection makes the bus release the name, which the client sees as a change of
    // owner.
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  }

  void signal(const char* member, GVariant* parameters) {
    // Broadcast, since no destination is given. Settling afterwards fixes the order in which
    // signals from different peers pass through the bus.
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kPath, kName, member, parameters, nullptr);
    settle(bus_.get());
  }
  const char* name() const { return g_dbus_connection_get_unique_name(bus_.get()); }

  int asked = 0;
  std::vector<std::pair<std::string, std::string>> shown;  // summary, body

 private:
  // Plays the service's side of the three methods and records what the tests look at.
  void called(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    if (method == "GetCapabilities") {
      ++asked;
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
      for (const std::string& c : capabilities_) g_variant_builder_add(&list, "s", c.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else if (method == "Notify") {
      const char* summary = nullptr;
      const char* body = nullptr;
      // Children 3 and 4 of the Notify arguments, counted from 0, are the summary and the body.
      // The pointers borrow from parameters, and emplace_back makes the copies.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      shown.emplace_back(summary, body);
      // Ids follow the number of notifications shown, so the first gets 1 and the second 2.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", static_cast<guint32>(shown.size())));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::vector<std::string> capabilities_;
  GObjectPtr<GDBusConnection> bus_;
  guint object_ = 0;
};

struct Outcome {
  bool answered = false;
  std::optional<std::uint32_t> id;
  std::vector<std::string> tokens;  // one per action
  std::vector<std::uint32_t> closed;
};

// The callbacks keep a reference to the Outcome, which must therefore stay alive for as long as
// they can still be called.
DesktopCallbacks record(Outcome& o) {
  return DesktopCallbacks{
      .shown =
          [&o](std::optional<std::uint32_t> id) {
            o.answered = true;
            o.id = id;
          },
      .action = [&o](const std::string&, const std::string& token) { o.tokens.push_back(token); },
      .closed = [&o](std::uint32_t reason) { o.closed.push_back(reason); },
  };
}

DesktopMessage message(std::string summary, std::string body) {
  DesktopMessage m;
  m.app_name = "Test";
  m.summary = std::move(summary);
  m.body = std::move(body);
  m.actions = {{"default", "Open"}};
  return m;
}

// One private bus for the suite: the clients' shared connection stays on it throughout.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Bringing the test bus up also points DBUS_SESSION_BUS_ADDRESS at it, so session bus lookups
    // in this process lead here and not to the user's desktop.
    suite_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(suite_bus);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(suite_bus);
    g_object_unref(suite_bus);
    suite_bus = nullptr;
  }
};

// Sends the same text to a service that reads markup and then to one that does not. Only the first
// may get an escaped body, and the summary reaches it unescaped.
TEST_F(DesktopNotificationsTest, TheBodyIsMarkupOnlyForTheServiceThatReadsIt) {
  DesktopNotifications client;
  const std::string summary = "<Ann> & Bo";
  const std::string body = "I <3 <b>you</b> & co";
  {
    StandIn markup({"actions", "body", "body-markup"});
    Outcome first, second;
    // Both messages are sent before the main loop has run, so they wait in the client's queue
    // together; one question about capabilities must serve them both.
    client.notify(message(summary, body), record(first));
    client.notify(message(summary, body), record(second));
    ASSERT_TRUE(run_until(nullptr, [&] { return first.answered && second.answered; }));
    ASSERT_EQ(markup.shown.size(), 2u);
    for (const auto& [got_summary, got_body] : markup.shown) {
      EXPECT_EQ(got_summary, summary);
      EXPECT_EQ(got_body, "I &lt;3 &lt;b&gt;you&lt;/b&gt; &amp; co");
    }
    EXPECT_EQ(markup.asked, 1);
  }

  // Another service takes the name; the client hears of it before this test's own watch does.
  bool changed = false;
  std::string new_owner;
  GDBusConnection* shared = client_bus();
  ASSERT_NE(shared, nullptr);
  struct Watch {
    bool* changed;
    std::string* owner;
  } watch{&changed, &new_owner};
  // Subscribed before the second service exists, so its arrival cannot be missed. The client
  // subscribed earlier on the same connection, so once this handler has run the client has dropped
  // the old capabilities.
  const guint id = g_dbus_connection_signal_subscribe(
      shared, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", kName, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* p,
          gpointer data) {
        auto* w = static_cast<Watch*>(data);
        const char* owner = nullptr;
        // Argument 2 of NameOwnerChanged, counted from 0, is the new owner; it is empty when the
        // name was only given up.
        g_variant_get_child(p, 2, "&s", &owner);
        *w->owner = owner;
        *w->changed = true;
      },
      &watch, nullptr);
  StandIn plain({"actions", "body"});
  // The first service's departure can set changed too, with an empty owner, so the wait also
  // compares the name with that of the new service.
  ASSERT_TRUE(run_until(nullptr, [&] { return changed && new_owner == plain.name(); }));
  g_dbus_connection_signal_unsubscribe(shared, id);

  Outcome third;
  client.notify(message(summary, body), record(third));
  ASSERT_TRUE(run_until(third.answered));
  // One question to the new service shows that the client did not go on using the earlier answer,
  // and the body now arrives unescaped.
  EXPECT_EQ(plain.asked, 1);
  ASSERT_EQ(plain.shown.size(), 1u);
  EXPECT_EQ(plain.shown[0].second, body);
}

TEST_F(DesktopNotificationsTest, OnlyTheServiceThatShowedANotificationSpeaksForIt) {
  DesktopNotifications client;
  StandIn service({"actions", "body"});
  GObjectPtr<GDBusConnection> stranger = connect();
  const char* client_name = g_dbus_connection_get_unique_name(client_bus());
  // Addressed to the client's unique name, so the signal is delivered to it directly; only the
  // sender differs from a genuine one.
  auto from_stranger = [&](const char* member, GVariant* parameters) {
    g_dbus_connection_emit_signal(stranger.get(), client_name, kPath, kName, member, parameters,
                                  nullptr);
    settle(stranger.get());
  };

  Outcome o;
  client.notify(message("Hello", "there"), record(o));
  ASSERT_TRUE(run_until(o.answered));
  ASSERT_TRUE(o.id.has_value());
  const std::uint32_t id = *o.id;

  // The forged signals go first and the bus has routed them before the genuine ones are sent. Once
  // the genuine action arrives the forged ones have had their chance, so a single entry "token"
  // proves that they were ignored.
  from_stranger("ActivationToken", g_variant_new("(us)", id, "stolen"));
  from_stranger("ActionInvoked", g_variant_new("(us)", id, "default"));
  service.signal("ActivationToken", g_variant_new("(us)", id, "token"));
  service.signal("ActionInvoked", g_variant_new("(us)", id, "default"));
  ASSERT_TRUE(run_until(nullptr, [&] { return !o.tokens.empty(); }));
  EXPECT_EQ(o.tokens, std::vector<std::string>{"token"});

  // The reasons differ, 1 from the stranger and 2 from the service, so the recorded value shows
  // whose signal was accepted.
  from_stranger("NotificationClosed", g_variant_new("(uu)", id, 1u));
  service.signal("NotificationClosed", g_variant_new("(uu)", id, 2u));
  ASSERT_TRUE(run_until(nullptr, [&] { return !o.closed.empty(); }));
  EXPECT_EQ(o.closed, std::vector<std::uint32_t>{2u});
  EXPECT_EQ(o.tokens.size(), 1u);
}

// The bus works but nobody owns the name. The capability question fails, the client still tries
// Notify, and the error reply to that is what gives shown an empty id.
TEST_F(DesktopNotificationsTest, WithoutAServiceNothingIsShown) {
  DesktopNotifications client;
  Outcome o;
  client.notify(message("Hello", "there"), record(o));
  ASSERT_TRUE(run_until(o.answered));
  EXPECT_FALSE(o.id.has_value());
}

TEST_F(DesktopNotificationsTest, AfterTheConnectionClosesTheNextNotificationReconnects) {
  DesktopNotifications client;
  StandIn service({"actions", "body"});
  Outcome first, second;
  client.notify(message("One", ""), record(first));
  ASSERT_TRUE(run_until(first.answered));
  ASSERT_TRUE(first.id.has_value());
  // The raw pointer stays usable below because the client keeps its own reference to the
  // connection until its next notify().
  GDBusConnection* shared = client_bus();
  ASSERT_TRUE(g_dbus_connection_close_sync(shared, nullptr, nullptr));
  // The worker marks it closed a moment after the close itself has finished.
  ASSERT_TRUE(run_until(nullptr, [&] { return g_dbus_connection_is_closed(shared) != FALSE; }));

  // Here notify() finds the connection closed, forgets it, queues the message and asks for the bus
  // again. The service sits on another connection and is unaffected, so the same StandIn counts
  // both messages.
  client.notify(message("Two", ""), record(second));
  ASSERT_TRUE(run_until(second.answered));
  EXPECT_TRUE(second.id.has_value());
  ASSERT_EQ(service.shown.size(), 2u);
  EXPECT_EQ(service.shown[1].first, "Two");
}

}  // namespace
}  // namespace pane::detail
