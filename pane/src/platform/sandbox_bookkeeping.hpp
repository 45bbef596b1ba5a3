#pragma once

// The engine keeps a folder per sandboxed process it starts, webkit-<pid of the program>-<n>,
// in `.flatpak` under the runtime folder, and leaves them behind. Where no runtime folder is
// set that is the user's cache folder, which nothing else empties, so the program removes its
// own at exit and those of programs that are gone at start.

#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

namespace pane::detail {

// The program whose folder `name` is, when it is one of the engine's.
std::optional<pid_t> bookkeeping_owner(std::string_view name);

// Removes, from `folder`, the engine's folders of programs that no longer run (`alive` says),
// or of this program (`own`, or -1 for none), then `folder` itself when that leaves it empty.
// Returns how many were removed.
int remove_bookkeeping(const std::string& folder, pid_t own, bool (*alive)(pid_t));

// Whether a process of that id exists.
bool process_exists(pid_t pid);

}  // namespace pane::detail
