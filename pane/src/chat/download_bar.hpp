#pragma once

// The running downloads of a window, in a small bar under its page: what is coming in, how far
// it is, and a Cancel (Alt+C) for each. The page is moved into a box with the bar below the
// first time the window downloads anything.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class DownloadRow {
 public:
  DownloadRow(WebKitWebView* view, std::string name, std::function<void()> cancel);
  ~DownloadRow();
  DownloadRow(const DownloadRow&) = delete;
  DownloadRow& operator=(const DownloadRow&) = delete;

  void update(std::uint64_t received, std::int64_t announced);

 private:
  std::string name_;
  std::function<void()> cancel_;
  // Held, so that a window destroyed with its rows leaves them safe to update.
  GObjectPtr<GtkWidget> row_;
  GObjectPtr<GtkWidget> label_;
  GObjectPtr<GtkWidget> bar_;
  SignalConnection clicked_;
};

}  // namespace pane::detail
