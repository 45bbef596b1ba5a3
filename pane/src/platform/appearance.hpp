#pragma once

namespace pane::detail {

class Runtime;

// Starts the thread that follows the desktop portal's colour-scheme setting. The thread makes
// its own session-bus connection; without a reachable bus it ends at once and nothing is said.
void start_appearance_thread(Runtime& runtime);

}  // namespace pane::detail
