#include "chat/notification_text.hpp"

#include <glib.h>

#include <algorithm>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

bool reads_body_markup(const std::vector<std::string>& capabilities) {
  return std::ranges::find(capabilities, "body-markup") != capabilities.end();
}

std::string summary_text(std::string_view text) {
  GChars valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

std::string body_text(std::string_view text, bool markup) {
  std::string valid = summary_text(text);
  if (!markup) return valid;
  GChars escaped(g_markup_escape_text(valid.c_str(), static_cast<gssize>(valid.size())));
  return escaped.get();
}

}  // namespace pane::detail
