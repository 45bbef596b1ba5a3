#pragma once

// Fills a built-in page's placeholders: `{{name}}` with the value escaped for HTML text and
// attributes, `{{{name}}}` with the value as it is (the page's own style and script).

#include <map>
#include <string>
#include <string_view>

namespace pane::detail {

using TemplateValues = std::map<std::string, std::string, std::less<>>;

std::string escape_html(std::string_view text);

// Throws std::invalid_argument for a placeholder without a value or left open, so a page and
// the code that fills it cannot drift apart unnoticed.
std::string fill_template(std::string_view page, const TemplateValues& values);

}  // namespace pane::detail
