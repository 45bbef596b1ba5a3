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
    if (const char* extra = std::getenv("BENCH_EXTRA_WINDOW")) {
      std::string spec = extra;
      if (auto eq = spec.find('='); eq != std::string::npos) {
        pane::WindowSettings w;
        w.label = spec.substr(0, eq);
        w.title = "Vorix " + w.label;
        w.url = pane::WindowUrl::parse(spec.substr(eq + 1));
        d.settings.app.windows.push_back(w);
      }
    }
    return d;
  };
  vorix::run(options);
}
