/*
 * Checks that the error pages match the start page by comparing declarations from both style
 * texts, and that the service name and address come through.
 */
#include "error_look.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vorix {
namespace {

// A file that cannot be opened reads as empty text, which the test's first assertion catches.
std::string read(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of `property` in the first `html, body` rule of a page or style sheet.
std::string declared(const std::string& text, const std::string& property) {
  const auto rule = text.find("html, body {");
  if (rule == std::string::npos) return "(no rule)";
  const auto end = text.find('}', rule);
  // The leading space keeps "color" from matching inside "background-color:".
  const auto at = text.find(" " + property + ":", rule);
  if (at == std::string::npos || at > end) return "(not declared)";
  // Skips the space, the name and the colon, so " color: #e8c45a;" gives " #e8c45a" with its inner
  // space kept.
  const auto value = at + property.size() + 2;
  return text.substr(value, text.find(';', value) - value);
}

TEST(ErrorLook, TheErrorPagesWearTheStartPagesColoursAndFont) {
  const std::string start = read(VORIX_START_PAGE);
  ASSERT_FALSE(start.empty());
  const pane::ErrorPageLook look = error_look("https://chat.example.test/chat.html");
  for (const char* property : {"background", "color", "font-family"})
    EXPECT_EQ(declared(look.style, property), declared(start, property)) << property;
  // A fixed value is needed too: if neither text declared a colour, both would give "(not
  // declared)" and compare equal.
  EXPECT_EQ(declared(look.style, "color"), " #e8c45a");
  EXPECT_EQ(look.service_name, "the Vorix chat service");
  EXPECT_EQ(look.service_addresses,
            (std::vector<std::string>{"https://chat.example.test/chat.html"}));
}

}  // namespace
}  // namespace vorix
