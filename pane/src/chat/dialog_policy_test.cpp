/*
 * Checks the text bound and the dialog pacing with two tables of cases. The text cases compare
 * dialog_text with an exact expected string and also check that the result stays within the bound
 * and is valid UTF-8. The rate cases replay scripted steps on a fresh DialogRate with made-up
 * times, so nothing sleeps and the 3 s limit can be tested to the millisecond.
 */
#include "chat/dialog_policy.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pane::detail {
namespace {

using namespace std::chrono_literals;

const std::string kEllipsis = "…";
// 4096 - 3 = 4093; the expected strings depend on the ellipsis taking three bytes in UTF-8.
constexpr std::size_t kKept = kMaxDialogTextBytes - 3;  // before the ellipsis

struct TextCase {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(DialogText, IsCutOnACharacterBoundaryWithAnEllipsis) {
  const std::string e_acute = "é";              // two bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
  const std::vector<TextCase> cases = {
      {"empty", "", ""},
      {"short", "Keep going?", "Keep going?"},
      {"exactly the bound", std::string(kMaxDialogTextBytes, 'a'),
       std::string(kMaxDialogTextBytes, 'a')},
      {"one byte over", std::string(kMaxDialogTextBytes + 1, 'a'),
       std::string(kKept, 'a') + kEllipsis},
      {"ten MiB", std::string(10 << 20, 'x'), std::string(kKept, 'x') + kEllipsis},
      // 4093 bytes kept would split the 2047th "é"; it goes whole.
      {"two-byte characters",
       [&] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += e_acute;
         return s;
       }(),
       [&] {
         std::string s;
         // Integer division gives 4093 / 2 = 2046 characters, or 4092 bytes; with the ellipsis the
         // result is 4095 bytes, one under the bound.
         for (std::size_t i = 0; i < kKept / 2; ++i) s += e_acute;
         return s + kEllipsis;
       }()},
      {"four-byte character across the cut", std::string(kKept - 1, 'a') + clef + "tail",
       std::string(kKept - 1, 'a') + kEllipsis},
      {"invalid bytes are replaced",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // Replacements make it longer than the bound; still cut.
      {"invalid bytes near the bound", std::string(kMaxDialogTextBytes - 1, 'a') + "\xFF",
       std::string(kKept, 'a') + kEllipsis},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Passed as a C string, so a case's text ends at its first zero byte.
    const std::string out = dialog_text(c.text.c_str());
    EXPECT_EQ(out, c.expected);
    EXPECT_LE(out.size(), kMaxDialogTextBytes);
    EXPECT_TRUE(g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr));
  }
  EXPECT_EQ(dialog_text(nullptr), "");
}

using Show = DialogRate::Show;

// One scripted call on the rate. The time is an offset from the start of the case, not from the
// step before, and Stop and Reset ignore it.
struct Step {
  enum { Open, Close, Stop, Reset } what;
  std::chrono::milliseconds at;
  Show expected = Show::Plain;  // for Open
};

struct RateCase {
  const char* name;
  std::vector<Step> steps;
};

// In the loop case the opens at 0, 10 and 20 ms make runs of 1, 2 and 3, and 3 is the first above
// kPlainDialogs. The limits are tried from both sides: 123 s after a close at 120 s is exactly 3 s
// and continues the run, while 3004 ms after a close at 3 ms is 3001 ms and starts a new one.
TEST(DialogRate, OffersToStopFromTheThirdRapidDialogAndHoldsUntilReset) {
  const std::vector<RateCase> cases = {
      {"a loop",
       {{Step::Open, 0ms},
        {Step::Close, 10ms},
        {Step::Open, 10ms},
        {Step::Close, 20ms},
        {Step::Open, 20ms, Show::OfferStop},
        {Step::Close, 30ms},
        {Step::Open, 30ms, Show::OfferStop}}},
      {"slow dialogs never offer it",
       {{Step::Open, 0ms},
        {Step::Close, 100ms},
        {Step::Open, 3200ms},
        {Step::Close, 3300ms},
        {Step::Open, 6400ms},
        {Step::Close, 6500ms},
        {Step::Open, 9600ms}}},
      // The time a dialog stays up does not count: a user reading it for a minute
      // still gets the choice when the page asks again at once.
      {"measured from the close",
       {{Step::Open, 0ms},
        {Step::Close, 60s},
        {Step::Open, 60s},
        {Step::Close, 120s},
        {Step::Open, 123s, Show::OfferStop}}},
      {"a pause starts a new run",
       {{Step::Open, 0ms},
        {Step::Close, 1ms},
        {Step::Open, 2ms},
        {Step::Close, 3ms},
        {Step::Open, 3004ms},
        {Step::Close, 3005ms},
        {Step::Open, 3006ms},
        {Step::Close, 3007ms},
        {Step::Open, 3008ms, Show::OfferStop}}},
      {"stopped until reset",
       {{Step::Stop, 0ms},
        {Step::Open, 0ms, Show::Suppressed},
        {Step::Open, 1h, Show::Suppressed},
        {Step::Reset, 1h},
        {Step::Open, 1h},
        {Step::Close, 1h},
        {Step::Open, 1h},
        {Step::Close, 1h},
        {Step::Open, 1h, Show::OfferStop}}},
      {"a reset also forgets the run",
       {{Step::Open, 0ms},
        {Step::Close, 0ms},
        {Step::Open, 0ms},
        {Step::Close, 0ms},
        {Step::Reset, 0ms},
        {Step::Open, 0ms}}},
  };
  // Starting far from the clock's epoch keeps the initial value of last_closed_ well outside the
  // rapid gap of any step.
  const auto t0 = DialogRate::Clock::time_point{} + 1000h;
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so no run or stop carries over from the case before.
    DialogRate rate;
    int index = 0;
    for (const Step& s : c.steps) {
      // Adds the step's position to a failure message, since many steps in a case look alike.
      SCOPED_TRACE(index++);
      switch (s.what) {
        case Step::Open:
          EXPECT_EQ(rate.opened(t0 + s.at), s.expected);
          break;
        case Step::Close:
          rate.closed(t0 + s.at);
          break;
        case Step::Stop:
          rate.stop();
          break;
        case Step::Reset:
          rate.reset();
          break;
      }
    }
  }
}

}  // namespace
}  // namespace pane::detail
