#pragma once

// The user's session bus for facilities that talk to desktop services.

#include <functional>

typedef struct _GDBusConnection GDBusConnection;

namespace pane {

// Hands the session bus to `ready` without ever waiting for it: the connection is made off the
// main thread, and `ready` runs later on the main loop, with nullptr when no bus can be
// reached. The connection is borrowed for the call; take a reference to keep it. Main thread
// only.
void with_session_bus(std::function<void(GDBusConnection* bus)> ready);

}  // namespace pane
