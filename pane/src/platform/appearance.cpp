/*
 * Follows the desktop's light or dark preference and passes it to the Runtime. A thread of its own
 * with its own main context connects to the session bus, reads the current value once and then
 * listens for changes. Both paths meet in Watcher::forward, which posts the theme to the Runtime
 * instead of setting it from this thread.
 */
#include "platform/appearance.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/session_bus.hpp"
#include "runtime/runtime.hpp"
#include "runtime/thread_start.hpp"

namespace pane::detail {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr int kReadTimeoutMs = 2000;

// The portal's values: 0 no preference, 1 dark, 2 light.
std::optional<Theme> theme_from(std::uint32_t value) {
  if (value == 1) return Theme::Dark;
  if (value == 2) return Theme::Light;
  return std::nullopt;
}

// A uint32 out of a variant, through the nested variants that Read answers with.
std::optional<std::uint32_t> read_uint(GVariant* value) {
  // Takes a reference of its own so that the loop can release each layer alike, while the caller
  // keeps `value`. A number wrapped in two variants is unwrapped twice; anything other than a
  // uint32 at the core gives nothing.
  GVariant* current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  std::optional<std::uint32_t> result;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) result = g_variant_get_uint32(current);
  g_variant_unref(current);
  return result;
}

// Lives on the appearance thread, with that thread's main context.
class Watcher {
 public:
  explicit Watcher(Runtime& runtime) : runtime_(runtime) {}

  void start(GDBusConnection* bus) {
    bus_ = GObjectPtr<GDBusConnection>::retain(bus);
    // Only the portal's current owner may change the theme.
    g_bus_watch_name_on_connection(
        bus, kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char* owner, gpointer self) {
          // This is the owner's unique bus name, the form in which a signal's sender arrives too,
          // so the two can be compared directly in `changed`.
          static_cast<Watcher*>(self)->owner_ = owner;
        },
        +[](GDBusConnection*, const char*, gpointer self) {
          static_cast<Watcher*>(self)->owner_.clear();
        },
        this, nullptr);
    // Set up before the Read, so that a later change isn't missed while the answer is under way.
    // The namespace is matched against the signal's first argument, which keeps other settings
    // from waking this thread.
    g_dbus_connection_signal_subscribe(
        bus, kPortal, kSettings, "SettingChanged", kPortalPath, kNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char* sender, const char*, const char*, const char*,
            GVariant* parameters,
            gpointer self) { static_cast<Watcher*>(self)->changed(sender, parameters); },
        this, nullptr);
    g_dbus_connection_call(
        bus, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
          GVariant* answer =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          // A timeout, an absent portal or an answer of another type ends up here. The theme is
          // left alone, and later change signals are still followed.
          if (answer == nullptr) return;
          GVariant* value = g_variant_get_child_value(answer, 0);
          if (auto number = read_uint(value)) static_cast<Watcher*>(self)->forward(*number);
          g_variant_unref(value);
          g_variant_unref(answer);
        },
        this);
  }

 private:
  void changed(const char* sender, GVariant* parameters) {
    if (sender == nullptr || owner_ != sender) return;
    // g_variant_get requires the format to fit the value, so the type is checked before unpacking.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // `&s` lends strings that belong to `parameters` and must not be freed; `v` hands over a
    // reference, which is released below.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey)
      if (auto number = read_uint(value)) forward(*number);
    g_variant_unref(value);
  }

  // The posted task captures the Runtime and the number, not the Watcher, so it doesn't depend on
  // this object when it runs.
  void forward(std::uint32_t value) {
    Runtime& runtime = runtime_;
    runtime.post([&runtime, value] { runtime.set_desktop_theme(theme_from(value)); });
  }

  Runtime& runtime_;
  GObjectPtr<GDBusConnection> bus_;
  std::string owner_;
};

// The context becomes the thread's default before the connection and subscriptions are made,
// because GIO delivers callbacks to the context that was default at that time.
void run(Runtime& runtime) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  SessionBus client;
  Watcher watcher(runtime);
  bool reachable = true;
  // `reachable` starts as true so that the loop below also runs while the answer is pending; only
  // a null connection ends it.
  client.get([&](GDBusConnection* bus) {
    if (bus == nullptr)
      reachable = false;
    else
      watcher.start(bus);
  });
  // Without a bus there is nothing to follow, and the thread ends without a word.
  while (reachable) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

// The detached thread keeps a reference to `runtime`, which therefore has to outlive it.
void start_appearance_thread(Runtime& runtime) {
  // The thread makes its own connection, so the main thread never waits for the bus; it lives
  // until the process ends.
  start_detached_thread("desktop-appearance", [&runtime] { run(runtime); });
}

}  // namespace pane::detail
