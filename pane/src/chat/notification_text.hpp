#pragma once

// The text of a desktop notification as the service is to read it. A service that lists
// `body-markup` reads the body as markup, so a page's text must be escaped for it; the summary
// is always plain text. Strings on the bus must be UTF-8, so what is not becomes U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace pane::detail {

bool reads_body_markup(const std::vector<std::string>& capabilities);

std::string summary_text(std::string_view text);
std::string body_text(std::string_view text, bool markup);

}  // namespace pane::detail
