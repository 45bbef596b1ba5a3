#pragma once

// The text of a desktop notification as the service is to read it. A service that lists
// `body-markup` reads the body as markup, so a page's text must be escaped for it; the summary
// is always plain text. Strings on the bus must be UTF-8, so what is not becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pane::detail {

// A page's title and body are cut to these before anything else is done with them; a popup
// shows a few lines at most.
inline constexpr std::size_t kMaxSummaryBytes = 512;
inline constexpr std::size_t kMaxBodyBytes = 8192;

// At most `max_bytes` of the text (never half a character), followed by "…" when cut.
std::string bounded_text(std::string_view text, std::size_t max_bytes);

bool reads_body_markup(const std::vector<std::string>& capabilities);

std::string summary_text(std::string_view text);
std::string body_text(std::string_view text, bool markup);

}  // namespace pane::detail
