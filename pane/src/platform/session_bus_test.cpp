/*
 * Runs SessionBus against real private buses and against an address where no bus listens. Tests
 * ask for the connection, turn the main context with run_until until the callbacks have fired, and
 * then look at what each one received. Between them they cover sharing, replacement of a closed
 * connection, failure, use from a second thread and destruction with a caller still waiting. The
 * bus address is a process-wide environment variable, so these tests cannot run side by side in
 * one process.
 */
#include "platform/session_bus.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_until.hpp"

namespace pane::detail {
namespace {

using pane::testing::run_until;

// A null bus is both the starting value and the answer on failure, so called tells the two apart,
// and calls would reveal a callback that fired twice.
struct Answer {
  bool called = false;
  int calls = 0;
  GObjectPtr<GDBusConnection> bus;
};

// The callback keeps a reference to answer, which must therefore outlive the callback's last
// possible run.
SessionBus::Ready record(Answer& answer) {
  return [&answer](GDBusConnection* bus) {
    answer.called = true;
    ++answer.calls;
    answer.bus = GObjectPtr<GDBusConnection>::retain(bus);
  };
}

// A private bus of its own; the session-bus address names it while the test runs.
class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
  }
  void TearDown() override { g_test_dbus_down(bus_.get()); }
  GObjectPtr<GTestDBus> bus_;
};

TEST(SessionBus, WithoutABusEveryCallerGetsNothingLater) {
  // g_mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char folder[] = "/tmp/session-bus-XXXXXX";
  ASSERT_NE(g_mkdtemp(folder), nullptr);
  // The folder exists but nothing is listening at "none" in it, so the address lookup succeeds and
  // the connection step is what fails.
  const std::string address = std::string("unix:path=") + folder + "/none";
  const char* before = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because g_setenv may invalidate the pointer that g_getenv returned.
  const std::string saved = before ? before : "";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  {
    SessionBus client;
    Answer first, second;
    client.get(record(first));
    client.get(record(second));
    EXPECT_FALSE(first.called || second.called) << "answered from inside get";
    ASSERT_TRUE(run_until(nullptr, [&] { return first.called && second.called; }));
    EXPECT_EQ(first.bus.get(), nullptr);
    EXPECT_EQ(second.bus.get(), nullptr);
    EXPECT_EQ(first.calls + second.calls, 2);
  }
  if (before)
    g_setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), TRUE);
  else
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  g_rmdir(folder);
}

TEST_F(PrivateBus, CallersShareOneConnectionThatOutlivesTheBus) {
  SessionBus client;
  Answer first, second, later;
  client.get(record(first));
  client.get(record(second));
  EXPECT_FALSE(first.called || second.called) << "answered from inside get";
  ASSERT_TRUE(run_until(nullptr, [&] { return first.called && second.called; }));
  ASSERT_NE(first.bus.get(), nullptr);
  EXPECT_EQ(first.bus.get(), second.bus.get());
  EXPECT_FALSE(g_dbus_connection_is_closed(first.bus.get()));
  EXPECT_FALSE(g_dbus_connection_get_exit_on_close(first.bus.get()));
  EXPECT_NE(g_dbus_connection_get_unique_name(first.bus.get()), nullptr);

  // The connection exists by now, so this request takes the short way through the idle source,
  // which must not answer from inside get either.
  client.get(record(later));
  EXPECT_FALSE(later.called) << "answered from inside get";
  ASSERT_TRUE(run_until(later.called));
  EXPECT_EQ(later.bus.get(), first.bus.get());
  EXPECT_EQ(first.calls + second.calls + later.calls, 3);
}

TEST_F(PrivateBus, AClosedConnectionIsReplaced) {
  SessionBus client;
  Answer first, second;
  client.get(record(first));
  ASSERT_TRUE(run_until(first.called));
  ASSERT_NE(first.bus.get(), nullptr);
  ASSERT_TRUE(g_dbus_connection_close_sync(first.bus.get(), nullptr, nullptr));
  // The connection may say it is closed a moment after closing returns, on a loaded machine.
  GDBusConnection* closed = first.bus.get();
  ASSERT_TRUE(run_until(nullptr, [&] { return g_dbus_connection_is_closed(closed) != FALSE; }));

  client.get(record(second));
  ASSERT_TRUE(run_until(second.called));
  ASSERT_NE(second.bus.get(), nullptr);
  // The first answer still holds its reference, so the old object's address cannot be reused and
  // differing pointers prove a new connection.
  EXPECT_NE(second.bus.get(), first.bus.get());
  EXPECT_FALSE(g_dbus_connection_is_closed(second.bus.get()));
}

TEST_F(PrivateBus, WhenTheBusGoesLaterCallersGetNothing) {
  SessionBus client;
  Answer first, second;
  client.get(record(first));
  ASSERT_TRUE(run_until(first.called));
  ASSERT_NE(first.bus.get(), nullptr);
  g_test_dbus_stop(bus_.get());
  GDBusConnection* gone = first.bus.get();
  ASSERT_TRUE(run_until(nullptr, [&] { return g_dbus_connection_is_closed(gone) != FALSE; }));

  // The closed connection is dropped and a new attempt made, which fails because the daemon has
  // stopped.
  client.get(record(second));
  ASSERT_TRUE(run_until(second.called));
  EXPECT_EQ(second.bus.get(), nullptr);
}

TEST_F(PrivateBus, AClientOfAnotherThreadAnswersOnThatThread) {
  std::thread::id answered_on;
  bool connected = false;
  std::thread worker([&] {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
      // The client takes the context pushed above; the inner block destroys it before that context
      // is popped and released.
      SessionBus client;
      bool called = false;
      client.get([&](GDBusConnection* bus) {
        called = true;
        connected = bus != nullptr;
        answered_on = std::this_thread::get_id();
      });
      run_until(context, [&] { return called; });
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });
  // Has to be read before join, after which get_id returns the id of no thread.
  const std::thread::id worker_id = worker.get_id();
  // Joining also makes the worker's writes to connected and answered_on visible here without a
  // lock.
  worker.join();
  EXPECT_TRUE(connected);
  EXPECT_EQ(answered_on, worker_id);
}

TEST_F(PrivateBus, CallersOfAClientThatWentAreNeverCalled) {
  Answer dropped, kept;
  {
    SessionBus gone;
    // The context has not run yet, so the attempt is still pending when the block ends and the
    // destructor cancels it.
    gone.get(record(dropped));
  }
  SessionBus client;
  client.get(record(kept));
  // Turning the same default context for the second client gives a wrongly surviving callback of
  // the first its chance to fire.
  ASSERT_TRUE(run_until(kept.called));
  EXPECT_NE(kept.bus.get(), nullptr);
  EXPECT_FALSE(dropped.called);
}

}  // namespace
}  // namespace pane::detail
