/*
 * Checks escaping, UTF-8 repair, cutting and the markup capability, each with literal input and
 * output. Bodies go through both modes, so a change that escapes for a plain-text service fails as
 * well.
 */
#include "chat/notification_text.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace pane::detail {
namespace {

TEST(NotificationText, TheBodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  struct Case {
    std::string_view body;
    std::string_view as_markup;
  };
  // Text that already looks escaped is escaped again: "&amp;" becomes "&amp;amp;", so the reader
  // sees what was typed.
  const Case cases[] = {
      {R"(I <3 <b>you</b> & <a href="https://x.test">x</a>)",
       "I &lt;3 &lt;b&gt;you&lt;/b&gt; &amp; &lt;a href=&quot;https://x.test&quot;&gt;x&lt;/a&gt;"},
      {"I <3 you & a<b", "I &lt;3 you &amp; a&lt;b"},
      {"&amp; stays as typed", "&amp;amp; stays as typed"},
      {"it's", "it&apos;s"},
      {"plain words", "plain words"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body_text(c.body, true), c.as_markup) << c.body;
    EXPECT_EQ(body_text(c.body, false), c.body) << c.body;
  }
}

TEST(NotificationText, TheSummaryIsNeverEscaped) {
  EXPECT_EQ(summary_text("<b>Ann</b> & Bo"), "<b>Ann</b> & Bo");
}

TEST(NotificationText, TextThatIsNotUtf8IsRepaired) {
  // The byte 0xFF never occurs in UTF-8, and the lone 0xC3 below starts a character that never
  // ends. Each becomes one U+FFFD, and valid text around it stays.
  EXPECT_EQ(summary_text("ok \xff end"), "ok \xEF\xBF\xBD end");
  EXPECT_EQ(body_text("a\xc3", true), "a\xEF\xBF\xBD");
  EXPECT_EQ(body_text("\xe2\x82\xac <", false), "\xe2\x82\xac <");
}

TEST(NotificationText, LongTextIsCutWithoutSplittingACharacter) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string text;
    std::size_t max;
    std::string bounded;
  };
  // In "abcdeéz" the limit of 6 falls on the second byte of "é", so the cut moves to 5. In "ab€"
  // it moves from 4 to 2.
  const Case cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven char", 10, "eleven cha" + ellipsis},
      // "é" is two bytes and "€" three: a cut inside one moves before it.
      {"abcdeéz", 6, "abcde" + ellipsis},
      {"ab\u20ac", 4, "ab" + ellipsis},
      {std::string(100000, 'x'), kMaxBodyBytes, std::string(kMaxBodyBytes, 'x') + ellipsis},
      {"xyz", 0, ellipsis},
  };
  for (const Case& c : cases) {
    const std::string got = bounded_text(c.text, c.max);
    EXPECT_EQ(got, c.bounded) << c.text.substr(0, 20);
    EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr));
  }
}

TEST(NotificationText, MarkupIsReadOnlyWhenListed) {
  EXPECT_TRUE(reads_body_markup({"actions", "body", "body-markup"}));
  EXPECT_FALSE(reads_body_markup({"actions", "body", "body-hyperlinks"}));
  // A service that lists no capabilities gets plain text.
  EXPECT_FALSE(reads_body_markup({}));
}

}  // namespace
}  // namespace pane::detail
