// The shell as shipped, except that BENCH_START (an app path such as "calls.html?port=47821")
// replaces the main window's start address, so a benchmark page opens instead of the start
// page. Pages report to the benchmark's loopback server, so no extra commands are needed.
#include <cstdlib>

#include "definition.hpp"
#include "run.hpp"

int main() {
  vorix::RunOptions options;
  options.make_definition = [] {
    pane::AppDefinition d = vorix::make_definition();
    if (const char* start = std::getenv("BENCH_START"))
      d.settings.app.windows.front().url = pane::WindowUrl::parse(start);
    return d;
  };
  vorix::run(options);
}
