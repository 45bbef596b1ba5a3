#pragma once

// Keyboard shortcuts of menu items, written the way pages write them: "CmdOrCtrl+Shift+S",
// "Alt+F4", "Ctrl+=". Modifier and key names are not case-sensitive.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pane::detail {

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // The X keysym name of the key: "s", "F4", "equal", "Return".
  std::string key;

  bool operator==(const Accelerator&) const = default;
};

// Throws std::invalid_argument naming the fault.
Accelerator parse_accelerator(std::string_view text);

}  // namespace pane::detail
