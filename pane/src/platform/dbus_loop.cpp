/*
 * Drives a libdbus connection from GLib sources. connect_session_bus opens the connection on a
 * worker thread and hands it to the default main context, where attach_to_main_loop installs the
 * callbacks through which libdbus announces its watches and timeouts. Each of these gets a GLib
 * source while enabled, with the source's id kept in a SourceId in its data slot. Socket events go
 * into libdbus through dbus_watch_handle, and a separate one-shot source then dispatches the
 * queued messages.
 */
#include "platform/dbus_loop.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <thread>

namespace pane::detail {
namespace {

// The GLib source serving one watch or timeout; 0 means none is installed, as GLib does not hand
// out 0 as an id.
struct SourceId {
  guint id = 0;
};

// Runs when libdbus frees the data slot. A source that is still installed goes first, so it cannot
// fire for a watch or timeout that is gone.
void remove_source(void* data) {
  auto* source = static_cast<SourceId*>(data);
  if (source->id != 0) g_source_remove(source->id);
  delete source;
}

// One dispatch call handles at most one message, hence the loop. The extra reference keeps the
// connection alive if a message handler drops its own.
gboolean dispatch_all(gpointer data) {
  auto* connection = static_cast<DBusConnection*>(data);
  dbus_connection_ref(connection);
  while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  dbus_connection_unref(connection);
  return G_SOURCE_REMOVE;
}

// Dispatching is put off to a source of its own because libdbus forbids it inside the dispatch
// status callback. Each queued source holds a reference to the connection, released when the
// source is destroyed. If several are queued, a later one may find nothing left and just removes
// itself.
void schedule_dispatch(DBusConnection* connection) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT, dispatch_all, dbus_connection_ref(connection),
      +[](gpointer c) { dbus_connection_unref(static_cast<DBusConnection*>(c)); });
}

// Owned by the watch's source and deleted with it; it takes no reference on either pointer.
struct WatchContext {
  DBusWatch* watch;
  DBusConnection* connection;
};

// Does nothing when a source is already installed, so repeated calls do not add a second one.
// Hang-up and error are always asked for: a readable watch waits for IN, HUP and ERR.
void enable_watch(DBusWatch* watch, DBusConnection* connection) {
  auto* source = static_cast<SourceId*>(dbus_watch_get_data(watch));
  if (source == nullptr || source->id != 0 || !dbus_watch_get_enabled(watch)) return;
  const unsigned flags = dbus_watch_get_flags(watch);
  int condition = G_IO_HUP | G_IO_ERR;
  if (flags & DBUS_WATCH_READABLE) condition |= G_IO_IN;
  if (flags & DBUS_WATCH_WRITABLE) condition |= G_IO_OUT;
  source->id = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, dbus_watch_get_unix_fd(watch), static_cast<GIOCondition>(condition),
      +[](int, GIOCondition got, gpointer data) -> gboolean {
        auto* ctx = static_cast<WatchContext*>(data);
        unsigned handled = 0;
        if (got & G_IO_IN) handled |= DBUS_WATCH_READABLE;
        if (got & G_IO_OUT) handled |= DBUS_WATCH_WRITABLE;
        if (got & G_IO_HUP) handled |= DBUS_WATCH_HANGUP;
        if (got & G_IO_ERR) handled |= DBUS_WATCH_ERROR;
        dbus_watch_handle(ctx->watch, handled);
        // Handling the watch only moves bytes and queues messages; their handlers run in the
        // dispatch.
        schedule_dispatch(ctx->connection);
        return G_SOURCE_CONTINUE;
      },
      new WatchContext{watch, connection},
      +[](gpointer data) { delete static_cast<WatchContext*>(data); });
}

// Resetting the id lets enable_watch install a new source later and keeps remove_source from
// removing this one twice.
void disable_watch(DBusWatch* watch) {
  auto* source = static_cast<SourceId*>(dbus_watch_get_data(watch));
  if (source == nullptr || source->id == 0) return;
  g_source_remove(source->id);
  source->id = 0;
}

// The SourceId must be stored first, since enable_watch returns early without one. A watch that
// arrives disabled keeps id 0 until it is toggled on. Returning FALSE would tell libdbus that
// memory ran out.
dbus_bool_t add_watch(DBusWatch* watch, void* data) {
  dbus_watch_set_data(watch, new SourceId{}, remove_source);
  enable_watch(watch, static_cast<DBusConnection*>(data));
  return TRUE;
}

void toggle_watch(DBusWatch* watch, void* data) {
  if (dbus_watch_get_enabled(watch))
    enable_watch(watch, static_cast<DBusConnection*>(data));
  else
    disable_watch(watch);
}

// The SourceId itself is left to libdbus, which frees it through remove_source.
void drop_watch(DBusWatch* watch, void*) { disable_watch(watch); }

// Both libraries count the interval in milliseconds. The source repeats until libdbus disables or
// removes the timeout.
void enable_timeout(DBusTimeout* timeout) {
  auto* source = static_cast<SourceId*>(dbus_timeout_get_data(timeout));
  if (source == nullptr || source->id != 0 || !dbus_timeout_get_enabled(timeout)) return;
  source->id = g_timeout_add(
      static_cast<guint>(dbus_timeout_get_interval(timeout)),
      +[](gpointer data) -> gboolean {
        dbus_timeout_handle(static_cast<DBusTimeout*>(data));
        return G_SOURCE_CONTINUE;
      },
      timeout);
}

void disable_timeout(DBusTimeout* timeout) {
  auto* source = static_cast<SourceId*>(dbus_timeout_get_data(timeout));
  if (source == nullptr || source->id == 0) return;
  g_source_remove(source->id);
  source->id = 0;
}

dbus_bool_t add_timeout(DBusTimeout* timeout, void*) {
  dbus_timeout_set_data(timeout, new SourceId{}, remove_source);
  enable_timeout(timeout);
  return TRUE;
}

void toggle_timeout(DBusTimeout* timeout, void*) {
  if (dbus_timeout_get_enabled(timeout))
    enable_timeout(timeout);
  else
    disable_timeout(timeout);
}

void drop_timeout(DBusTimeout* timeout, void*) { disable_timeout(timeout); }

}  // namespace

// libdbus calls the add functions at once for watches and timeouts that already exist, so the
// connection may have been opened earlier.
void attach_to_main_loop(DBusConnection* connection) {
  dbus_connection_set_watch_functions(connection, add_watch, drop_watch, toggle_watch, connection,
                                      nullptr);
  dbus_connection_set_timeout_functions(connection, add_timeout, drop_timeout, toggle_timeout,
                                        nullptr, nullptr);
  dbus_connection_set_wakeup_main_function(
      connection, +[](void*) { g_main_context_wakeup(nullptr); }, nullptr, nullptr);
  dbus_connection_set_dispatch_status_function(
      connection,
      +[](DBusConnection* c, DBusDispatchStatus status, void*) {
        if (status == DBUS_DISPATCH_DATA_REMAINS) schedule_dispatch(c);
      },
      nullptr, nullptr);
  // Messages may have been queued before the status callback was installed, and no later status
  // change need announce them.
  schedule_dispatch(connection);
}

void connect_session_bus(std::function<void(DBusConnection*)> done) {
  dbus_threads_init_default();
  std::thread([done = std::move(done)]() mutable {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other libdbus users in the process, so their
    // callbacks and the ones installed here cannot replace each other.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    // Bus connections end the whole process on disconnect by default.
    if (bus != nullptr) dbus_connection_set_exit_on_disconnect(bus, FALSE);
    struct Handover {
      std::function<void(DBusConnection*)> done;
      DBusConnection* bus;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* h = static_cast<Handover*>(data);
          // Attached before `done` runs, so calls it sends already have a loop to bring back their
          // replies.
          if (h->bus != nullptr) attach_to_main_loop(h->bus);
          h->done(h->bus);
          return G_SOURCE_REMOVE;
        },
        new Handover{std::move(done), bus},
        +[](gpointer data) { delete static_cast<Handover*>(data); });
  }).detach();
}

}  // namespace pane::detail
