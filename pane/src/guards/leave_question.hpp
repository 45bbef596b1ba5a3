#pragma once

// What the leave-page question says: when the user closes the window, that the program is
// closing; otherwise that the page is being left. Pages never choose its text.

#include <string>
#include <string_view>

namespace pane::detail {

struct LeaveQuestion {
  std::string text;
  std::string stay;   // the button that keeps the page, with its mnemonic
  std::string leave;  // the button that goes on
};

LeaveQuestion leave_question(bool closing_window, std::string_view product_name);

}  // namespace pane::detail
