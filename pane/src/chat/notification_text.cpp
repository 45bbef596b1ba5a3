/*
 * Prepares page text for the notification service by cutting it to a byte limit, repairing invalid
 * UTF-8 and escaping it where the service reads markup.
 */
#include "chat/notification_text.hpp"

#include <glib.h>

#include <algorithm>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

std::string bounded_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  std::size_t cut = max_bytes;
  // Back to the start of the character the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // The ellipsis comes on top of the limit, so the result can be three bytes longer than
  // max_bytes.
  std::string out(text.substr(0, cut));
  out += kEllipsis;
  return out;
}

bool reads_body_markup(const std::vector<std::string>& capabilities) {
  return std::ranges::find(capabilities, "body-markup") != capabilities.end();
}

std::string summary_text(std::string_view text) {
  GChars valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

std::string body_text(std::string_view text, bool markup) {
  // Repair comes before escaping, because g_markup_escape_text expects valid UTF-8.
  std::string valid = summary_text(text);
  if (!markup) return valid;
  GChars escaped(g_markup_escape_text(valid.c_str(), static_cast<gssize>(valid.size())));
  return escaped.get();
}

}  // namespace pane::detail
