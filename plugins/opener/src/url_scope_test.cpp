/*
 * Pins down the URL scope rules at three levels. Single values go through url_value_matches, whole
 * scopes through check_open_url with a ScopeValues, and the last test goes through an AccessTable
 * with grant records. The first two tests are table-driven: a case names a URL, an optional
 * program and the expected result. Refusals are compared as full text, so a change of wording
 * fails here too.
 */
#include "url_scope.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pane::opener {
namespace {

// Has no `app`, so as an allowed value it covers only calls without a program, and as a denied
// value it covers calls with any program.
Json value(const char* url) { return Json{{"url", url}}; }

// The opener's default URL scope.
ScopeValues default_urls() {
  return ScopeValues{
      .allow = {value("mailto:*"), value("tel:*"), value("http://*"), value("https://*")},
      .deny = {}};
}

struct OpenCase {
  const char* url;
  // Unset means that no program is named; "" is a named program with an empty name, and the last
  // case expects it to be refused.
  std::optional<const char*> with;
  std::optional<std::string> refusal;  // nothing: the URL opens
};

// GoogleTest finds this by argument lookup and uses it to show the case in its messages, in place
// of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.url << (c.with ? " with " : "") << c.with.value_or("");
}

class DefaultUrls : public ::testing::TestWithParam<OpenCase> {};

TEST_P(DefaultUrls, OpenOnlyLowerCaseWebMailAndPhoneWithoutAProgram) {
  const OpenCase& c = GetParam();
  std::optional<std::string_view> with;
  // Assigned only when set, so that an unset program stays unset and does not turn into an empty
  // name, which the check treats differently.
  if (c.with) with = *c.with;
  // Both sides are optional strings, so one comparison covers the decision and the exact refusal
  // text.
  EXPECT_EQ(check_open_url(default_urls(), c.url, with), c.refusal) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultUrls,
    ::testing::Values(
        OpenCase{"https://example.com/a?b#c", std::nullopt, std::nullopt},
        OpenCase{"http://127.0.0.1:8000/", std::nullopt, std::nullopt},
        OpenCase{"mailto:ann@example.com", std::nullopt, std::nullopt},
        OpenCase{"tel:+4912345", std::nullopt, std::nullopt},
        OpenCase{"https://", std::nullopt, std::nullopt},
        OpenCase{"HTTPS://EXAMPLE.COM/", std::nullopt,
                 "Not allowed to open url HTTPS://EXAMPLE.COM/"},
        OpenCase{"Mailto:ann@example.com", std::nullopt,
                 "Not allowed to open url Mailto:ann@example.com"},
        OpenCase{"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
        OpenCase{"javascript:alert(1)", std::nullopt,
                 "Not allowed to open url javascript:alert(1)"},
        OpenCase{" https://example.com", std::nullopt,
                 "Not allowed to open url  https://example.com"},
        OpenCase{"https:example.com", std::nullopt, "Not allowed to open url https:example.com"},
        OpenCase{"", std::nullopt, "Not allowed to open url "},
        // Values without `app` cover only calls that name no program.
        OpenCase{"https://example.com", "firefox",
                 "Not allowed to open url https://example.com with firefox"},
        OpenCase{"file:///etc/passwd", "sh", "Not allowed to open url file:///etc/passwd with sh"},
        OpenCase{"https://example.com", "", "Not allowed to open url https://example.com with "}));

// One scope value against one call; the value is judged as an allowed one, since that is the side
// url_value_matches uses.
struct MatchCase {
  Json value;
  const char* url;
  std::optional<const char*> with;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.value.dump() << " vs " << c.url << (c.with ? " with " : "") << c.with.value_or("");
}

class UrlValue : public ::testing::TestWithParam<MatchCase> {};

TEST_P(UrlValue, MatchesByUrlAndProgram) {
  const MatchCase& c = GetParam();
  std::optional<std::string_view> with;
  if (c.with) with = *c.with;
  EXPECT_EQ(url_value_matches(c.value, c.url, with), c.matches) << c.value.dump() << " " << c.url;
}

// With `app` true a program may be named or not; with false it must not be; with a string it must
// be exactly that one, so "Browser" does not match "browser". A number as `app` is neither boolean
// nor string and matches nothing, even when no program is named. The pair of 5 and "5" shows that
// a numeric `url` is not turned into text.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlValue,
    ::testing::Values(
        MatchCase{Json{{"url", "https://*"}, {"app", true}}, "https://a", "browser", true},
        MatchCase{Json{{"url", "https://*"}, {"app", true}}, "https://a", std::nullopt, true},
        MatchCase{Json{{"url", "https://*"}, {"app", false}}, "https://a", "browser", false},
        MatchCase{Json{{"url", "https://*"}, {"app", false}}, "https://a", std::nullopt, true},
        MatchCase{Json{{"url", "https://*"}, {"app", "browser"}}, "https://a", "browser", true},
        MatchCase{Json{{"url", "https://*"}, {"app", "browser"}}, "https://a", "Browser", false},
        MatchCase{Json{{"url", "https://*"}, {"app", "browser"}}, "https://a", std::nullopt, false},
        MatchCase{Json{{"url", "https://*"}, {"app", 1}}, "https://a", std::nullopt, false},
        // Values of another shape never match.
        MatchCase{Json("https://*"), "https://a", std::nullopt, false},
        MatchCase{Json{{"url", 5}}, "5", std::nullopt, false},
        MatchCase{Json{{"path", "*"}}, "https://a", std::nullopt, false},
        MatchCase{Json::array({"url", "*"}), "https://a", std::nullopt, false}));

TEST(CheckOpenUrl, DeniedValuesWinAndIgnoreTheProgram) {
  // The allowed value takes any URL with any program or none, so a refusal below can come only
  // from the denied value.
  ScopeValues scope{.allow = {Json{{"url", "*"}, {"app", true}}},
                    .deny = {value("https://blocked.example/*")}};
  EXPECT_EQ(check_open_url(scope, "https://ok.example/", std::nullopt), std::nullopt);
  EXPECT_EQ(check_open_url(scope, "https://ok.example/", "browser"), std::nullopt);
  EXPECT_EQ(check_open_url(scope, "https://blocked.example/x", std::nullopt),
            "Not allowed to open url https://blocked.example/x");
  // The denied value names no program, yet it must also hold when the call names one; otherwise
  // adding "browser" would get past it.
  EXPECT_EQ(check_open_url(scope, "https://blocked.example/x", "browser"),
            "Not allowed to open url https://blocked.example/x with browser");
}

TEST(CheckOpenUrl, EmptyScopeOpensNothing) {
  // With both lists empty nothing is denied, but nothing is allowed either, and that alone refuses
  // the URL.
  EXPECT_EQ(check_open_url(ScopeValues{}, "https://example.com", std::nullopt),
            "Not allowed to open url https://example.com");
}

TEST(CheckOpenUrl, UsesTheRecordsCommandScopesThenTheGlobalScope) {
  ResolvedAccess t;
  // Scope 7 denies one address inside the range it allows, so the test can see the deny win within
  // a command scope.
  t.command_scopes[7] = {.allow = {value("https://only.example/*")},
                         .deny = {value("https://only.example/secret")}};
  t.global_scopes["opener"] = {.allow = {value("mailto:*")}, .deny = {}};
  // This would allow every URL if it leaked into the opener's scope; the ftp case at the end shows
  // that it does not.
  t.global_scopes["window"] = {.allow = {value("*")}, .deny = {}};
  AccessTable table(t);
  GrantRecord scoped{.context = {.local = true, .url_pattern = {}},
                     .windows = {"main"},
                     .webviews = {},
                     .scope_id = 7};
  // Differs from `scoped` only in having no scope id, so a different result comes from the command
  // scope alone.
  GrantRecord plain = scoped;
  plain.scope_id.reset();

  EXPECT_EQ(check_open_url(table, {scoped}, "https://only.example/a", std::nullopt), std::nullopt);
  // Scope 7 does not mention mailto, so this passes only because the global opener scope is added
  // to the command scope and not replaced by it.
  EXPECT_EQ(check_open_url(table, {scoped}, "mailto:a@b", std::nullopt), std::nullopt);
  EXPECT_EQ(check_open_url(table, {scoped}, "https://only.example/secret", std::nullopt),
            "Not allowed to open url https://only.example/secret");
  // Without the record's command scope only the global scope applies; another facility's never.
  EXPECT_EQ(check_open_url(table, {plain}, "https://only.example/a", std::nullopt),
            "Not allowed to open url https://only.example/a");
  EXPECT_EQ(check_open_url(table, {plain}, "mailto:a@b", std::nullopt), std::nullopt);
  // Neither mailto:* nor anything else in the opener's global scope matches ftp, so the "*" of the
  // window facility is the only value that could have let it through.
  EXPECT_EQ(check_open_url(table, {plain}, "ftp://x", std::nullopt),
            "Not allowed to open url ftp://x");
}

}  // namespace
}  // namespace pane::opener
