#pragma once

// The desktop features pages of trusted origins get: desktop notifications, camera,
// microphone and screen behind a question to the user, and downloads through a save dialog.
// Pages of every other origin are refused without a question.

#include <functional>
#include <string>
#include <vector>

namespace pane {

struct WebFeatures {
  // Origins ("https://host" or "http://host:port") whose pages are trusted.
  std::vector<std::string> trusted_origins;
  // Pages the application serves itself, on its asset scheme, count as trusted too.
  bool trust_own_pages = true;

  // Sent with every desktop notification: a themed icon name and the desktop entry's id
  // (without ".desktop"). The window icon's pixels go with them.
  std::string icon_name;
  std::string desktop_entry;

  // Shows a finished download in its folder; unset, the folder is opened.
  std::function<void(const std::string& path)> reveal_file;

  // The engine's fake camera and microphone, for tests only.
  bool mock_capture_devices = false;
};

}  // namespace pane
