#include "guards/leave_question.hpp"

namespace pane::detail {

LeaveQuestion leave_question(bool closing_window, std::string_view product_name) {
  if (!closing_window)
    return {"Leave this page? Changes you made may not be saved.", "_Stay on Page", "_Leave Page"};
  // Closing the window ends the program; with no name to give, it is the window that goes.
  const std::string name = product_name.empty() ? "this window" : std::string(product_name);
  return {"Close " + name + "? Changes you made on this page may not be saved.", "_Keep Open",
          product_name.empty() ? "_Close" : "_Close " + name};
}

}  // namespace pane::detail
