#pragma once

#include <functional>

#include "pane/builder.hpp"
#include "pane/definition.hpp"

namespace vorix {

// Starts the shell; the process ends from inside the event loop (0) or with the fatal
// report (101).
[[noreturn]] void run();

// The same start-up sequence with what tests vary: an observer of the steps, the function
// that creates the definition, a handler consulted before the program's own, and the
// desktop features.
struct RunOptions {
  pane::StartupObserver observer;
  std::function<pane::AppDefinition()> make_definition;
  pane::CommandHandler extra_handler;
  // Changes to the desktop features (the engine's fake capture devices).
  std::function<void(pane::WebFeatures&)> adjust_features;
};
[[noreturn]] void run(RunOptions options);

}  // namespace vorix
