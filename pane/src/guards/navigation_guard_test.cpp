/*
 * Checks which addresses engine_can_show accepts when `pane` is the application's own scheme,
 * going through a table of addresses with the expected answer for each.
 */
#include "guards/navigation_guard.hpp"

#include <gtest/gtest.h>

#include <array>

namespace pane::detail {
namespace {

constexpr std::array<std::string_view, 1> kOwn = {"pane"};

TEST(NavigationGuard, OnlySchemesTheEngineOrTheApplicationShows) {
  struct Case {
    const char* uri;
    bool shown;
  };
  // The scheme decides, not the rest of the address: `HTTP` in upper case is accepted, and so are
  // `data` and `blob`, which name no server to fetch a page from directly. `mailto` and `tel` are
  // false although the desktop can open them, because the window has nothing to display for them.
  // An address with no scheme is false too.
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

TEST(NavigationGuard, NewWindowsAndMiddleClicksNeverNavigate) {
  const char* chat = "https://chat.example.test/other";
  EXPECT_TRUE(navigation_allowed(NavigationKind::SameWindow, 0, chat, kOwn));
  EXPECT_TRUE(navigation_allowed(NavigationKind::SameWindow, 1, chat, kOwn));
  EXPECT_FALSE(navigation_allowed(NavigationKind::SameWindow, 2, chat, kOwn));
  EXPECT_FALSE(navigation_allowed(NavigationKind::NewWindow, 0, chat, kOwn));
  EXPECT_FALSE(navigation_allowed(NavigationKind::NewWindow, 1, chat, kOwn));
  EXPECT_FALSE(navigation_allowed(NavigationKind::SameWindow, 1, "mailto:a@b.test", kOwn));
}

}  // namespace
}  // namespace pane::detail
