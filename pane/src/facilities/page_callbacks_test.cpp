/*
 * Checks the listener list, the callback script and the page numbers that tie a listener to its
 * page. The PageListeners tests work on a bare list: they add with listen, read back through
 * deliveries and give page numbers by hand. The CallbackScript tests cut the JSON argument out of
 * the script and parse it again. The PagesOfViews tests use real web views, so they need a
 * display, and they feed the numbers from page_of into the list as live_deliveries expects.
 */
#include "facilities/page_callbacks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "facilities/test_windows.hpp"

namespace pane::detail {
namespace {

using Kind = EventTarget::Kind;

EventTarget any() { return {Kind::Any, ""}; }
EventTarget label(Kind kind, std::string l) { return {kind, std::move(l)}; }

TEST(PageListeners, DeliversInOrderAndForgets) {
  PageListeners r;
  const auto a = r.listen("ping", any(), "main", 7);
  const auto b = r.listen("ping", label(Kind::Window, "side"), "side", 3);
  const auto c = r.listen("pong", any(), "main", 9);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);

  auto all = r.deliveries("ping", std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ((std::pair{all[0].webview, all[0].handler}), (std::pair{std::string("main"), 7u}));
  EXPECT_EQ(all[0].id, a);
  EXPECT_EQ((std::pair{all[1].webview, all[1].handler}), (std::pair{std::string("side"), 3u}));

  // An emit to the window main reaches a, which listens for Any, but not b, whose target carries
  // the label side.
  auto to_main = r.deliveries("ping", label(Kind::Window, "main"));
  ASSERT_EQ(to_main.size(), 1u);
  EXPECT_EQ(to_main[0].id, a);

  EXPECT_FALSE(r.unlisten("pong", a));  // the id belongs to another event
  EXPECT_TRUE(r.unlisten("ping", a));
  EXPECT_FALSE(r.unlisten("ping", a));
  EXPECT_EQ(r.deliveries("ping", std::nullopt).size(), 1u);

  // No page was passed to listen, so the pong listener has page 0, which is before 1. The
  // remaining ping listener has page 0 too, but stays because it belongs to side.
  EXPECT_EQ(r.forget_before("main", 1), 1u);  // the pong listener
  EXPECT_EQ(r.size(), 1u);
  EXPECT_TRUE(r.deliveries("pong", std::nullopt).empty());
}

TEST(PageListeners, ForgetsOnlyEarlierPagesOfThatView) {
  PageListeners r;
  r.listen("e", any(), "main", 1, {}, 3);
  r.listen("e", any(), "main", 2, {}, 5);
  r.listen("e", any(), "side", 3, {}, 1);
  // Page 3 of main is before 5 and goes, while page 5 is not before itself and stays. The listener
  // of side has the lowest page, 1, but its view is not the one named.
  EXPECT_EQ(r.forget_before("main", 5), 1u);
  auto left = r.deliveries("e", std::nullopt);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].handler, 2u);
  EXPECT_EQ(left[0].page, 5u);
  EXPECT_EQ(left[1].webview, "side");
}

TEST(PageListeners, IdsWrapPastZero) {
  // The first id is the largest 32-bit value, so counting on gives 0. As 0 is never an id, the
  // second listener must get 1.
  PageListeners r(UINT32_MAX);
  const auto last = r.listen("e", any(), "main", 1);
  const auto next = r.listen("e", any(), "main", 2);
  EXPECT_EQ(last, UINT32_MAX);
  EXPECT_EQ(next, 1u);
  EXPECT_TRUE(r.unlisten("e", last));
  EXPECT_TRUE(r.unlisten("e", next));
}

TEST(CallbackScript, CallsTheCallbackWithTheEvent) {
  const Json sent = {
      {"event", "app:ready"}, {"id", 4}, {"payload", {{"text", "a\"b</script>\u2028"}}}};
  const std::string script = callback_script(12, sent);
  const std::string prefix = "window.__PANE__ && window.__PANE__.core.runCallback(12, ";
  ASSERT_EQ(script.substr(0, prefix.size()), prefix);
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // With the prefix and the closing two characters cut off, the rest must be one complete JSON
  // value, or the parse throws.
  Json message = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
  EXPECT_EQ(
      message,
      (Json{{"event", "app:ready"}, {"id", 4}, {"payload", {{"text", "a\"b</script>\u2028"}}}}));
}

// Raw U+2028/U+2029 end a line inside a script on engines older than the JSON superset rule,
// and any non-ASCII byte depends on the script's decoding; neither may reach the page raw.
TEST(CallbackScript, PayloadsBecomeAsciiOnlyAndReadBackTheSame) {
  // The last text sits on the edges of the UTF-8 lengths: U+07FF is the last two-byte character,
  // U+0800 the first of three bytes. U+1F600 lies above U+FFFF, so its JSON escape takes a
  // surrogate pair. The literal with \x01 is split because a hex escape swallows every hex digit
  // after it, and the c of control is one.
  const char* const texts[] = {
      "line\u2028separator",
      "paragraph\u2029separator",
      "caf\u00e9",
      "\U0001F600 face",
      "quote\" back\\slash",
      "</script><script>x()</script>",
      "tab\tnew\nline\r",
      "nul\x01"
      "control",
      "\u00ff\u0100\u07ff\u0800\uffff",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string script = callback_script(1, Json{{"text", text}});
    for (char c : script) {
      ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "a byte outside ASCII";
      ASSERT_FALSE(c == '\n' || c == '\r') << "a raw line break";
    }
    const std::string prefix = "window.__PANE__ && window.__PANE__.core.runCallback(1, ";
    const Json back = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
    EXPECT_EQ(back, (Json{{"text", text}}));
  }
  // Looks for the escapes as text, since a parse alone would give the same value for raw
  // characters.
  EXPECT_NE(callback_script(1, Json("\u2028\u2029")).find("\\u2028\\u2029"), std::string::npos);
  // Bytes that are no UTF-8 become U+FFFD instead of breaking the script.
  EXPECT_EQ(callback_script(2, Json(std::string("a\xff"
                                                "b"))),
            "window.__PANE__ && window.__PANE__.core.runCallback(2, \"a\\ufffdb\");");
}

class PagesOfViews : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so without a display these tests fail
  // instead of crashing in the toolkit.
  void SetUp() override { ASSERT_TRUE(testing::toolkit_ready()) << testing::kNeedsDisplay; }
  testing::FakeApp app;
  // Declared after app because it holds a reference to it: members are destroyed in reverse order,
  // so the windows go while app is still there.
  testing::TestWindows windows{app};
};

TEST_F(PagesOfViews, EachPageHasANumberOfItsOwn) {
  EXPECT_EQ(page_of(app, "main"), 0u);  // no such view
  windows.add("bare");
  EXPECT_EQ(page_of(app, "bare"), 0u);  // a window without a web view shows no page

  WindowHandle& main = windows.add("main", true);
  windows.add("side", true);
  // Collects the numbers given out so far; an insert whose second is false would mean a repeated
  // number.
  std::set<std::uint64_t> seen;
  const std::uint64_t first = page_of(app, "main");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(page_of(app, "main"), first);
  seen.insert(first);
  seen.insert(page_of(app, "side"));
  EXPECT_EQ(seen.size(), 2u);

  // Only the signal is emitted and nothing is loaded; that alone must move the view on to a higher
  // page number.
  testing::TestWindows::commit_new_page(main);
  const std::uint64_t second = page_of(app, "main");
  EXPECT_GT(second, first);
  EXPECT_TRUE(seen.insert(second).second);

  windows.close("side");
  EXPECT_EQ(page_of(app, "side"), 0u);
  windows.add("side", true);
  EXPECT_TRUE(seen.insert(page_of(app, "side")).second) << "a new window reused a page number";
}

TEST_F(PagesOfViews, LiveDeliveriesDropWhatEarlierPagesLeft) {
  WindowHandle& main = windows.add("main", true);
  windows.add("side", true);
  PageListeners r;
  r.listen("e", any(), "main", 1, {}, page_of(app, "main"));
  r.listen("e", any(), "side", 2, {}, page_of(app, "side"));
  EXPECT_EQ(live_deliveries(app, r, "e", std::nullopt).size(), 2u);

  // The listener of main now carries an older number than the page shown. It must leave the list
  // itself, not just the answer, hence the check of the size.
  testing::TestWindows::commit_new_page(main);
  auto live = live_deliveries(app, r, "e", std::nullopt);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].webview, "side");
  EXPECT_EQ(r.size(), 1u);

  // The page number of side is now 0, which is lower than the one its listener carries, yet that
  // listener must be dropped as well.
  windows.close("side");
  EXPECT_TRUE(live_deliveries(app, r, "e", std::nullopt).empty());
  EXPECT_EQ(r.size(), 0u);
}

}  // namespace
}  // namespace pane::detail
