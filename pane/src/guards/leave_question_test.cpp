/*
 * Checks the question's text and both button labels, including the underscores that mark the
 * mnemonics, for closing the window and for leaving the page.
 */
#include "guards/leave_question.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

TEST(LeaveQuestion, ClosingTheWindowSaysTheProgramIsClosing) {
  struct Case {
    bool closing;
    std::string_view product;
    const char* text;
    const char* stay;
    const char* leave;
  };
  // The empty name must not leave a gap in the text or the button, and the last case gives a name
  // that must not appear.
  const Case cases[] = {
      {true, "Vorix", "Close Vorix? Changes you made on this page may not be saved.", "_Keep Open",
       "_Close Vorix"},
      {true, "", "Close this window? Changes you made on this page may not be saved.", "_Keep Open",
       "_Close"},
      {false, "Vorix", "Leave this page? Changes you made may not be saved.", "_Stay on Page",
       "_Leave Page"},
  };
  for (const Case& c : cases) {
    const LeaveQuestion q = leave_question(c.closing, c.product);
    EXPECT_EQ(q.text, c.text);
    EXPECT_EQ(q.stay, c.stay);
    EXPECT_EQ(q.leave, c.leave);
  }
}

}  // namespace
}  // namespace pane::detail
