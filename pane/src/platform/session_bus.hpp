#pragma once

// One connection to the user's session bus per main context, made without blocking that
// context's thread: the address is looked up (which may start a bus for the display) and the
// connection set up on worker threads, and everything after arrives in the context. Signals
// and replies of the connection are delivered there too, so each thread that talks to the
// bus has its own client.

#include <gio/gio.h>

#include <functional>
#include <vector>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class SessionBus {
 public:
  using Ready = std::function<void(GDBusConnection* bus)>;

  // Belongs to the calling thread's thread-default main context.
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Calls `ready` from the context, never from inside this call, with the connection or with
  // nullptr when no bus can be reached. Callers that ask while a connection is being made all
  // get that one; a connection that has closed is replaced by a new one on the next ask.
  // Callers still waiting when the client goes are never called.
  void get(Ready ready);

 private:
  struct Attempt;
  void finished(GDBusConnection* bus);

  GMainContext* context_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> bus_;
  std::vector<Ready> waiting_;
};

// The main thread's client.
SessionBus& main_session_bus();

}  // namespace pane::detail
