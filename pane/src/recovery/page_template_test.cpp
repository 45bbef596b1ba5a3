/*
 * Checks the filled text of small templates and the exception for templates that do not fit their
 * values.
 */
#include "recovery/page_template.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pane::detail {
namespace {

TEST(PageTemplate, EscapedAndRawPlaceholders) {
  const TemplateValues values = {{"host", "<b onload=\"x\">&'"}, {"style", "a > b { c: d }"}};
  // One value lands in an attribute and in text, so its quotes must be escaped as well as its
  // angle brackets; the raw style keeps its `>`.
  EXPECT_EQ(fill_template("<p title=\"{{host}}\">{{host}}</p><style>{{{style}}}</style>", values),
            "<p title=\"&lt;b onload=&quot;x&quot;&gt;&amp;&#39;\">&lt;b onload=&quot;x&quot;&gt;"
            "&amp;&#39;</p><style>a > b { c: d }</style>");
  // A value is never read again as a template.
  EXPECT_EQ(fill_template("{{a}}", {{"a", "{{a}}"}}), "{{a}}");
  EXPECT_EQ(fill_template("no placeholders", {}), "no placeholders");
}

TEST(PageTemplate, MissingOrUnclosedPlaceholdersAreErrors) {
  EXPECT_THROW(fill_template("{{nope}}", {{"host", "x"}}), std::invalid_argument);
  EXPECT_THROW(fill_template("{{host", {{"host", "x"}}), std::invalid_argument);
  // Opened with three braces, so two do not close it, although the name has a value.
  EXPECT_THROW(fill_template("{{{host}}", {{"host", "x"}}), std::invalid_argument);
}

}  // namespace
}  // namespace pane::detail
