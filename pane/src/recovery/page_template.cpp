/*
 * Copies a page from left to right in one pass, putting the map's values in place of the
 * placeholders. Double braces send the value through the escaper, triple braces do not. Values go
 * straight to the output and are not scanned, so braces inside one stay plain text.
 */
#include "recovery/page_template.hpp"

#include <stdexcept>

namespace pane::detail {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string fill_template(std::string_view page, const TemplateValues& values) {
  std::string out;
  out.reserve(page.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t open = page.find("{{", at);
    if (open == std::string_view::npos) break;
    out.append(page, at, open - at);
    // Three braces also match the search for two, so the kinds are told apart before the name's
    // start is fixed: 3 characters in for raw, 2 otherwise.
    const bool raw = page.substr(open).starts_with("{{{");
    const std::string_view closer = raw ? "}}}" : "}}";
    const std::size_t name_at = open + (raw ? 3 : 2);
    const std::size_t close = page.find(closer, name_at);
    // The closer has to match the opener: `{{{host}}` looks for three closing braces, finds none
    // and throws.
    if (close == std::string_view::npos)
      throw std::invalid_argument("unclosed placeholder in a built-in page");
    const std::string_view name = page.substr(name_at, close - name_at);
    auto it = values.find(name);
    if (it == values.end())
      throw std::invalid_argument("no value for the placeholder `" + std::string(name) + "`");
    out += raw ? it->second : escape_html(it->second);
    at = close + closer.size();
  }
  // Copies what follows the last placeholder; without placeholders `at` is still 0 and this is the
  // whole page.
  out.append(page, at);
  return out;
}

}  // namespace pane::detail
