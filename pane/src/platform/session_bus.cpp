/*
 * Hands out a shared session bus connection through callbacks that run later from the client's
 * main context. The first get with no open connection queues its callback and starts an attempt: a
 * worker thread finds the address, an asynchronous connect follows, and finished stores the result
 * and answers the whole queue. Later calls are answered from the stored connection through an idle
 * source. The queue and the connection have no lock, so a client has to be used and destroyed on
 * its context's thread.
 */
#include "platform/session_bus.hpp"

#include <memory>
#include <utility>

#include "pane/session_bus.hpp"

namespace pane::detail {

// One connection attempt; it gives up without touching the client once the client is gone.
struct SessionBus::Attempt {
  // Not owned and may dangle once the client is destroyed, so both callbacks test cancel before
  // they use it.
  SessionBus* client;
  // A reference of its own, which keeps the cancelled flag readable after the client has gone.
  GObjectPtr<GCancellable> cancel;
};

namespace {

void deliver(GMainContext* context, SessionBus::Ready ready, GObjectPtr<GDBusConnection> bus) {
  struct Delivery {
    SessionBus::Ready ready;
    GObjectPtr<GDBusConnection> bus;
  };
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where a busy context could keep the answer waiting.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      +[](gpointer data) -> gboolean {
        auto* d = static_cast<Delivery*>(data);
        d->ready(d->bus.get());
        return G_SOURCE_REMOVE;
      },
      new Delivery{std::move(ready), std::move(bus)},
      +[](gpointer data) { delete static_cast<Delivery*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

// With no address in the environment this may start a bus for the display, so never on the
// context's own thread.
void look_up_address(GTask* task, gpointer, gpointer, GCancellable* cancel) {
  GError* error = nullptr;
  if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, &error))
    g_task_return_pointer(task, address, g_free);
  else
    g_task_return_error(task, error);
}

}  // namespace

SessionBus::SessionBus()
    : context_(g_main_context_ref_thread_default()),
      cancel_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

SessionBus::~SessionBus() {
  g_cancellable_cancel(cancel_.get());
  g_main_context_unref(context_);
}

void SessionBus::get(Ready ready) {
  if (bus_ && g_dbus_connection_is_closed(bus_.get())) bus_ = {};
  if (bus_) {
    deliver(context_, std::move(ready), bus_);
    return;
  }
  waiting_.push_back(std::move(ready));
  // A longer queue means an attempt is already running, and its finished call will answer this
  // caller too.
  if (waiting_.size() > 1) return;

  auto* attempt = new Attempt{this, cancel_};
  // The task reports back to the context that is thread-default at this moment, so get must be
  // called where that is still the client's context.
  GTask* task = g_task_new(
      nullptr, cancel_.get(),
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Attempt> a(static_cast<Attempt*>(data));
        GErrorPtr error;
        GChars address(static_cast<char*>(g_task_propagate_pointer(G_TASK(result), error.out())));
        if (g_cancellable_is_cancelled(a->cancel.get())) return;
        if (!address) {
          a->client->finished(nullptr);
          return;
        }
        const auto flags =
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // Read before the call below, because a.release() may be evaluated before the other
        // arguments and leaves a empty.
        GCancellable* cancel = a->cancel.get();
        g_dbus_connection_new_for_address(
            address.get(), flags, nullptr, cancel,
            +[](GObject*, GAsyncResult* made, gpointer more) {
              std::unique_ptr<Attempt> b(static_cast<Attempt*>(more));
              GErrorPtr failure;
              auto bus = GObjectPtr<GDBusConnection>::adopt(
                  g_dbus_connection_new_for_address_finish(made, failure.out()));
              if (g_cancellable_is_cancelled(b->cancel.get())) return;
              b->client->finished(bus.get());
            },
            a.release());
      },
      attempt);
  g_task_run_in_thread(task, look_up_address);
  g_object_unref(task);
}

void SessionBus::finished(GDBusConnection* bus) {
  bus_ = GObjectPtr<GDBusConnection>::retain(bus);
  // A bus that goes away must not take the process with it.
  if (bus_) g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
  std::vector<Ready> waiting;
  // Emptying the queue first lets a callback call get again: after a failure that starts a new
  // attempt instead of joining a finished one. The loop uses locals, so a callback may even
  // destroy the client.
  waiting.swap(waiting_);
  GObjectPtr<GDBusConnection> keep = bus_;
  for (Ready& ready : waiting) ready(keep.get());
}

// The first call builds the client and ties it to the calling thread's default context, so it has
// to come from the main thread.
SessionBus& main_session_bus() {
  // Lives until the process ends, like the connection it keeps.
  static SessionBus* bus = new SessionBus();
  return *bus;
}

}  // namespace pane::detail

namespace pane {

void with_session_bus(std::function<void(GDBusConnection* bus)> ready) {
  detail::main_session_bus().get(std::move(ready));
}

}  // namespace pane
