#pragma once

// What a page may make of its alert, confirm, prompt and leave-page questions: how much text
// reaches the toolkit, and when the user is offered to stop a page's dialogs.

#include <chrono>
#include <cstddef>
#include <string>

namespace pane::detail {

// Laid out on the window's thread, so a page's text is cut long before it could hold it.
inline constexpr std::size_t kMaxDialogTextBytes = 4096;

// The page's text as the dialog shows it: at most kMaxDialogTextBytes bytes of valid UTF-8,
// cut on a character boundary and ended with "…" when it was longer. Reads no further into
// `text` than the bound.
std::string dialog_text(const char* text);

// One page's dialogs: from the third that follows closely on the one before, the dialog offers
// to stop them; once chosen, the page gets no more until it is reloaded or left.
class DialogRate {
 public:
  using Clock = std::chrono::steady_clock;
  // A dialog opened this soon after the last one closed belongs to the same run.
  static constexpr std::chrono::seconds kRapidGap{3};
  // Dialogs of a run shown before the stop choice is offered.
  static constexpr int kPlainDialogs = 2;

  enum class Show { Plain, OfferStop, Suppressed };

  Show opened(Clock::time_point now);
  void closed(Clock::time_point now);
  void stop() { stopped_ = true; }
  // The page was reloaded or left.
  void reset() { *this = DialogRate(); }

 private:
  bool stopped_ = false;
  int run_ = 0;
  bool has_closed_ = false;
  Clock::time_point last_closed_{};
};

}  // namespace pane::detail
