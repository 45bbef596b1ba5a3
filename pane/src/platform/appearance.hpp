#pragma once

namespace pane::detail {

class Runtime;

// Connects to the session bus and starts the thread that follows the desktop portal's
// colour-scheme setting. Without a reachable bus, no thread starts and nothing is said.
void start_appearance_thread(Runtime& runtime);

}  // namespace pane::detail
