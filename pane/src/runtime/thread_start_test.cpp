/*
 * Checks both outcomes of start_detached_thread: a fatal report when a new thread is refused, and
 * a body that runs on another thread.
 */
#include "runtime/thread_start.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "refuse_threads.hpp"

namespace pane::detail {
namespace {

TEST(ThreadStart, AThreadThatCannotStartIsAFatalReportAnd101) {
  // EXPECT_EXIT runs the block in a child process, so the refusal and the exit do not reach this
  // one. The expected file name is this test's, which shows that the default location is the
  // caller's.
  EXPECT_EXIT(
      {
        pane::testing::refuse_new_threads();
        start_detached_thread("input-device", [] {});
      },
      ::testing::ExitedWithCode(101),
      "\nthread 'main' \\([0-9]+\\) panicked at .*thread_start_test.cpp:[0-9]+:[0-9]+:\n"
      "unable to start the input-device thread: Resource temporarily unavailable\n");
}

TEST(ThreadStart, RunsTheBodyOnAnotherThread) {
  // Shared, since the detached thread may still be leaving set_value when the test ends.
  auto ran = std::make_shared<std::promise<std::thread::id>>();
  auto id = ran->get_future();
  start_detached_thread("test", [ran] { ran->set_value(std::this_thread::get_id()); });
  // Stops on a timeout, since id.get() below would otherwise block.
  ASSERT_EQ(id.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace pane::detail
