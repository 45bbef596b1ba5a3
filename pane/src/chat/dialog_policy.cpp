/*
 * Bounds the text of a page's dialogs and paces how often they appear. dialog_text measures at
 * most one byte past the bound, repairs invalid UTF-8 through valid, and shortens what does not
 * fit. DialogRate counts a run across its opened and closed calls, so closed has to be reported
 * for the next opened to count as rapid.
 */
#include "chat/dialog_policy.hpp"

#include <glib.h>

#include <cstring>

namespace pane::detail {
namespace {

constexpr const char kEllipsis[] = "…";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string valid(const char* text, std::size_t length) {
  if (g_utf8_validate_len(text, length, nullptr)) return std::string(text, length);
  char* fixed = g_utf8_make_valid(text, static_cast<gssize>(length));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

}  // namespace

std::string dialog_text(const char* text) {
  if (text == nullptr) return {};
  const std::size_t length = strnlen(text, kMaxDialogTextBytes + 1);
  if (length <= kMaxDialogTextBytes) {
    std::string out = valid(text, length);
    if (out.size() <= kMaxDialogTextBytes) return out;
    // Replacement characters made it longer; cut that instead.
    return dialog_text(out.c_str());
  }
  // 4096 less the three bytes of the ellipsis leaves 4093 for the page's text.
  std::size_t cut = kMaxDialogTextBytes - (sizeof kEllipsis - 1);
  // A character that starts before the cut and ends after it goes entirely.
  for (int back = 0; back < 3 && cut > 0 && continuation(text[cut]); ++back) --cut;
  std::string out = valid(text, cut);
  // Each replacement character takes three bytes, so repair can push the text past 4093 again;
  // whole characters are dropped from the end until the ellipsis fits.
  while (out.size() > kMaxDialogTextBytes - (sizeof kEllipsis - 1)) {
    std::size_t end = out.size() - 1;
    while (end > 0 && continuation(out[end])) --end;
    out.resize(end);
  }
  return out + kEllipsis;
}

DialogRate::Show DialogRate::opened(Clock::time_point now) {
  if (stopped_) return Show::Suppressed;
  // The gap is inclusive: opening exactly 3 s after the close extends the run, and a first dialog
  // starts at 1.
  run_ = has_closed_ && now - last_closed_ <= kRapidGap ? run_ + 1 : 1;
  return run_ > kPlainDialogs ? Show::OfferStop : Show::Plain;
}

void DialogRate::closed(Clock::time_point now) {
  has_closed_ = true;
  last_closed_ = now;
}

}  // namespace pane::detail
