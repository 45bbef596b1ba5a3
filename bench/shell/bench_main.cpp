// The shell as shipped, except that BENCH_START (an app path such as "calls.html?port=47821",
// or an address) replaces the main window's start address, so a benchmark page opens instead
// of the start page. Pages report to the benchmark's loopback server, so no extra commands
// are needed. BENCH_EXTRA_WINDOW=<label>=<address> adds a window titled "Vorix <label>". With
// BENCH_TRACE set, each start-up step is printed with the monotonic clock's
// time, "BENCH-STEP <ms> <step>", for the benchmark to see where start-up goes.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "definition.hpp"
#include "extra_window.hpp"
#include "run.hpp"

namespace {

void trace_step(std::string_view step) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("BENCH-STEP %.3f %.*s\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6,
              static_cast<int>(step.size()), step.data());
  std::fflush(stdout);
}

}  // namespace

int main() {
  vorix::RunOptions options;
  if (std::getenv("BENCH_TRACE") != nullptr) {
    trace_step("main");
    options.observer = trace_step;
  }
  options.make_definition = [] {
    pane::AppDefinition d = vorix::make_definition();
    if (const char* start = std::getenv("BENCH_START"))
      d.settings.app.windows.front().url = pane::WindowUrl::parse(start);
    pane::testing::add_extra_window(d, std::getenv("BENCH_EXTRA_WINDOW"));
    return d;
  };
  vorix::run(options);
}
