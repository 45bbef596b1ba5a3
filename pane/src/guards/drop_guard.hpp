#pragma once

// Drops on a web view never navigate it. The engine delivers a drop to the page's own
// handlers and, when the page does not take it, loads what was dropped in place of the page;
// there is no setting for that, so the addresses a drop carries are remembered for a moment
// and loads of them are refused. With drops disabled the view is no drop target at all.

#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class DropGuard {
 public:
  using Clock = std::chrono::steady_clock;

  // What a drop carried: a URI list and/or text.
  void remember(std::vector<std::string> addresses, Clock::time_point now);
  // Whether a load of `uri` at `now` is the engine's load of something just dropped.
  bool started_by_drop(std::string_view uri, Clock::time_point now) const;

  // Watches drops on the view; with `enabled` false it refuses every drop instead.
  void attach(GtkWidget* view, bool enabled);

 private:
  std::vector<std::string> addresses_;
  std::optional<Clock::time_point> at_;
  std::vector<SignalConnection> signals_;
};

// The same address in the form the engine loads it: a text the engine would take for an
// address is compared after the URI parser has normalised it.
std::string normalised_address(std::string_view text);

}  // namespace pane::detail
