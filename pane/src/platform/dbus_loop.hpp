#pragma once

// Runs a libdbus connection from the GLib main loop: its socket, timeouts and message
// dispatch become sources of the default main context, so replies and signals arrive on the
// main thread without blocking it.

#include <dbus/dbus.h>

#include <functional>

namespace pane::detail {

// Hands the connection to the main loop; from then on only the main thread may use it.
void attach_to_main_loop(DBusConnection* connection);

// Connects to the session bus on a short-lived thread, so a slow or absent bus never blocks
// the caller, then calls `done` on the main thread with the private connection (attached to
// the main loop) or with nullptr when there is none.
void connect_session_bus(std::function<void(DBusConnection*)> done);

}  // namespace pane::detail
