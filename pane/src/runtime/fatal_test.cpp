/*
 * Checks the report's exact text, and then the whole way out in child processes, whose exit status
 * and standard error are compared. Thread name and environment variable are state the child takes
 * over, so the tests set them before it starts.
 */
#include "pane/fatal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pane/builder.hpp"
#include "refuse_threads.hpp"

namespace pane {
namespace {

TEST(FatalReport, HasTheFourLinesInOrder) {
  // Captured once and used for both the report and the expectation, so the test holds wherever
  // this line moves.
  auto where = std::source_location::current();
  std::string report =
      format_fatal_report("main", 4242, "Failed to initialize gtk backend!: no display", where);
  std::string expected = "\nthread 'main' (4242) panicked at " + std::string(where.file_name()) +
                         ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                         ":\nFailed to initialize gtk backend!: no display\n"
                         "note: run with `PANE_BACKTRACE=1` environment variable to display a "
                         "backtrace\n";
  EXPECT_EQ(report, expected);
}

TEST(FatalReport, ExitsWith101AndWritesTheReport) {
  set_current_thread_name("main");
  // Thread id, line and column differ between runs and edits, so the pattern accepts whatever
  // digits stand there.
  EXPECT_EXIT(fatal("unable to create thread with 8MiB stack: Resource temporarily unavailable"),
              ::testing::ExitedWithCode(101),
              "\nthread 'main' \\([0-9]+\\) panicked at .*fatal_test.cpp:[0-9]+:[0-9]+:\n"
              "unable to create thread with 8MiB stack: Resource temporarily unavailable\n"
              "note: run with `PANE_BACKTRACE=1`");
}

// In a fresh process, with nothing having named the main thread yet: the creation thread is the
// first thing that can fail, and its report names 'main'.
TEST(FatalReport, TheMainThreadIsNamedBeforeTheCreationThreadStarts) {
  // The threadsafe style runs the test program anew for the child, so a name set by an earlier
  // test is not carried over. The old style is put back below for the tests that follow.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pane::testing::refuse_new_threads();
        create_definition([] { return AppDefinition{}; });
      },
      ::testing::ExitedWithCode(101),
      "\nthread 'main' \\([0-9]+\\) panicked at .*builder.cpp:[0-9]+:[0-9]+:\n"
      "unable to create thread with 8MiB stack: Resource temporarily unavailable\n");
  GTEST_FLAG_SET(death_test_style, style);
  // A thread that is neither the first nor named reports the placeholder name.
  std::thread([] { EXPECT_EQ(current_thread_name(), "<unnamed>"); }).join();
}

TEST(FatalReport, PrintsABacktraceWhenAsked) {
  // The child inherits the variable; it is removed afterwards so that later reports end in the
  // hint again.
  setenv("PANE_BACKTRACE", "1", 1);
  EXPECT_EXIT(fatal("boom"), ::testing::ExitedWithCode(101), "boom\nstack backtrace:\n");
  unsetenv("PANE_BACKTRACE");
}

}  // namespace
}  // namespace pane
