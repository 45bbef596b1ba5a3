/*
 * Tables of addresses, navigations and points in time are run against the link rules, with no
 * window, engine or real clock involved. The first two tables look at an address alone: whether it
 * can be shown in the window, and whether it may go to the desktop and under which menu label. The
 * third combines address, button, gesture and window kind into one decision, and the last feeds a
 * single PopupPace a run of times in order. Expectations don't stop a test, so one run reports
 * each row that fails.
 */
#include "guards/link_policy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace pane::detail {
namespace {

constexpr std::array<std::string_view, 1> kOwn = {"pane"};

TEST(LinkPolicy, OnlySchemesTheEngineOrTheApplicationShows) {
  struct Case {
    const char* uri;
    bool shown;
  };
  // Upper-case `HTTP` must count the same as lower case. `mailto` and `tel` are false here
  // although the desktop takes them: this table is about what the window can display, not about
  // where a link may go. Text without a scheme and the empty address are both refused.
  const Case cases[] = {
      {"https://chat.example.test/chat.html", true},
      {"HTTP://chat.example.test/", true},
      {"http://127.0.0.1:47801/x", true},
      {"pane://localhost/index.html", true},
      {"about:blank", true},
      {"data:text/html,hi", true},
      {"blob:https://chat.example.test/1234", true},
      {"file:///tmp/x.html", true},
      {"mailto:someone@example.test", false},
      {"tel:+3312345678", false},
      {"ftp://files.example.test/a", false},
      {"magnet:?xt=urn:btih:abc", false},
      {"javascript-like-but-unknown:thing", false},
      {"no scheme at all", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_can_show(c.uri, kOwn), c.shown) << c.uri;
}

TEST(LinkPolicy, OnlyWebMailAndPhoneLinksGoToTheDesktop) {
  struct Case {
    // An owning string, since the oversized row is built at run time and a view of that temporary
    // would dangle once the row is initialised.
    std::string uri;
    OutsideLink kind;
    // Null means the menu offers no opening. In each row this goes together with kind None, so
    // menu and hand-over can't disagree.
    const char* label;
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", OutsideLink::Web, "Open Link in Browser"},
      {"http://127.0.0.1:8080/", OutsideLink::Web, "Open Link in Browser"},
      {"HTTPS://EXAMPLE.COM/", OutsideLink::Web, "Open Link in Browser"},
      {"mailto:someone@example.test?subject=hi", OutsideLink::MailOrPhone, "Open Link"},
      {"tel:+3312345678", OutsideLink::MailOrPhone, "Open Link"},
      {"https:no-host", OutsideLink::None, nullptr},
      {"http://", OutsideLink::None, nullptr},
      {"ftp://files.example.test/a", OutsideLink::None, nullptr},
      {"file:///etc/passwd", OutsideLink::None, nullptr},
      {"javascript:alert(1)", OutsideLink::None, nullptr},
      {"pane://localhost/index.html", OutsideLink::None, nullptr},
      {"data:text/html,hi", OutsideLink::None, nullptr},
      {"mailto:a@b.test\n--option", OutsideLink::None, nullptr},
      {"https://example.com/\x7f", OutsideLink::None, nullptr},
      {"https://example.com/" + std::string(kMaxOutsideLink, 'a'), OutsideLink::None, nullptr},
      {"", OutsideLink::None, nullptr},
      {"-https://example.com", OutsideLink::None, nullptr},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters so that a failure on the oversized row doesn't flood the output.
    EXPECT_EQ(outside_link_kind(c.uri), c.kind) << c.uri.substr(0, 60);
    const auto label = open_link_label(c.uri);
    EXPECT_EQ(label.has_value(), c.label != nullptr) << c.uri.substr(0, 60);
    // The check above doesn't end the test on a mismatch, so both sides are tested before the
    // empty optional or the null label could be used.
    if (label && c.label) {
      EXPECT_EQ(*label, c.label);
    }
  }
}

TEST(LinkPolicy, WhatEachNavigationDoes) {
  using enum NavigationDecision;
  constexpr auto kSame = NavigationKind::SameWindow;
  constexpr auto kNew = NavigationKind::NewWindow;
  struct Case {
    const char* what;
    NavigationRequest request;
    NavigationDecision decision;
  };
  // Many rows differ from a neighbour in one field, which shows what tips the decision. A middle
  // click on a web link opens outside with a gesture and is refused without one. A file address is
  // showable, yet as a new window it is refused, because it is neither a web link nor mail or
  // phone.
  const Case cases[] = {
      {"a link in the window", {kSame, 1, true, "https://chat.example.test/other"}, Navigate},
      {"a script's load", {kSame, 0, false, "https://chat.example.test/other"}, Navigate},
      {"a click on the own scheme", {kSame, 1, true, "pane://localhost/index.html"}, Navigate},
      {"middle click on a web link", {kSame, 2, true, "https://example.com/"}, OpenOutside},
      {"middle click as a new window", {kNew, 2, true, "https://example.com/"}, OpenOutside},
      {"a made-up middle click", {kSame, 2, false, "https://example.com/"}, Refuse},
      {"a made-up middle click, new window", {kNew, 2, false, "https://example.com/"}, Refuse},
      {"middle click on mail", {kNew, 2, true, "mailto:a@b.test"}, OpenOutside},
      {"middle click on ftp", {kSame, 2, true, "ftp://files.example.test/a"}, Refuse},
      {"middle click on a file", {kNew, 2, true, "file:///etc/passwd"}, Refuse},
      {"a click on mail", {kSame, 1, true, "mailto:a@b.test"}, OpenOutside},
      {"a click on a phone number", {kSame, 1, true, "tel:+3312345678"}, OpenOutside},
      {"a script sends the window to mail", {kSame, 0, false, "mailto:a@b.test"}, Refuse},
      {"a click on ftp", {kSame, 1, true, "ftp://files.example.test/a"}, Refuse},
      {"a click on an unknown scheme", {kSame, 1, true, "magnet:?xt=urn:btih:abc"}, Refuse},
      {"window.open from a click", {kNew, 0, true, "https://example.com/"}, OpenOutside},
      {"window.open from a click, mail", {kNew, 0, true, "mailto:a@b.test"}, OpenOutside},
      {"window.open by a script alone", {kNew, 0, false, "https://example.com/"}, Refuse},
      {"window.open of a file", {kNew, 0, true, "file:///etc/passwd"}, Refuse},
      {"window.open of the own scheme", {kNew, 0, true, "pane://localhost/x"}, Refuse},
      {"window.open of nothing", {kNew, 0, true, ""}, Refuse},
      {"a named target clicked", {kNew, 1, true, "http://127.0.0.1:1/named.html"}, OpenOutside},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_navigation(c.request, kOwn), c.decision) << c.what;
}

TEST(LinkPolicy, PageOpenedWindowsGoOutOneASecond) {
  PopupPace pace;
  // A made-up time, so the test neither sleeps nor depends on when it runs.
  const auto t = PopupPace::Clock::time_point{} + std::chrono::hours(1);
  using std::chrono::milliseconds;
  struct Step {
    milliseconds at;
    bool allowed;
  };
  // The steps share one PopupPace, so their order matters. The refusal at 999 must not restart the
  // interval: 1000 is allowed because it is measured from the allowed call at 0, and a gap of
  // exactly one interval is enough. 1500 is only 500 after the last allowed call and is refused.
  const Step steps[] = {{milliseconds(0), true},     {milliseconds(1), false},
                        {milliseconds(999), false},  {milliseconds(1000), true},
                        {milliseconds(1500), false}, {milliseconds(5000), true}};
  for (const Step& s : steps) EXPECT_EQ(pace.allow(t + s.at), s.allowed) << s.at.count();
}

}  // namespace
}  // namespace pane::detail
