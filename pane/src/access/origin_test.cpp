/*
 * Checks who counts as a local caller, which URL a remote caller carries, and how an address is
 * reduced to its origin. The first part runs a table of origins against the default rules, then
 * changes the base origin and the own schemes one at a time. The second part covers the joined
 * caller URL and the two origin functions, with and without a host. Spellings that differ only in
 * case, port or percent-escapes come back throughout, since they decide whether two origins are
 * equal.
 */
#include "access/origin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pane {
namespace {

struct OriginCase {
  // A missing header and an empty one are separate cases, so the text is optional. The cases with
  // a NUL need std::string with an explicit length.
  std::optional<std::string> header;
  bool local;
};

// Escapes the header, so a NUL or a leading space is visible in the output, and marks a missing
// header in a way that differs from an empty string.
void PrintTo(const OriginCase& c, std::ostream* os) {
  *os << (c.header ? ::testing::PrintToString(*c.header) : std::string("<missing>"));
}

class ClassifyOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(ClassifyOrigin, WithDefaultRules) {
  const OriginCase& c = GetParam();
  std::optional<std::string_view> header;
  // The view points into the test parameter, which outlives the call.
  if (c.header) header = *c.header;
  CallOrigin origin = classify_origin(header);
  EXPECT_EQ(origin.local, c.local) << c.header.value_or("<missing>");
  // A remote origin carries the text as the engine reported it; a local one needs none.
  EXPECT_EQ(origin.url, c.local ? "" : c.header.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyOrigin,
    ::testing::Values(
        // The asset scheme on localhost, as the engine serialises it and equivalent spellings.
        OriginCase{"pane://localhost", true}, OriginCase{"pane://localhost/", true},
        OriginCase{"PANE://LocalHost", true}, OriginCase{"pane://localhost:", true},
        // Missing, opaque and unparsable origins are remote.
        OriginCase{std::nullopt, false}, OriginCase{"null", false}, OriginCase{"", false},
        OriginCase{" pane://localhost", false}, OriginCase{"pane:localhost", false},
        OriginCase{"pane://", false}, OriginCase{std::string("pane://localhost\0x", 18), false},
        // Anything but the bare origin is remote.
        OriginCase{"pane://localhost:80", false}, OriginCase{"pane://localhost:1", false},
        OriginCase{"pane://user@localhost", false}, OriginCase{"pane://localhost/x", false},
        OriginCase{"pane://localhost?x", false}, OriginCase{"pane://localhost#x", false},
        OriginCase{"pane://localhost.", false}, OriginCase{"pane://localhost.evil", false},
        OriginCase{"pane://127.0.0.1", false}, OriginCase{"pane://evil", false},
        // Web origins, the loopback test server's included.
        OriginCase{"http://127.0.0.1:8000", false}, OriginCase{"http://localhost", false},
        OriginCase{"https://localhost", false}, OriginCase{"https://vorix.tolvane.com", false},
        OriginCase{"file://", false}, OriginCase{"about:blank", false},
        // Hosts compare as written: the engine does not decode a host of the own scheme, so an
        // encoded spelling is some other origin.
        OriginCase{"pane://local%68ost", false}, OriginCase{"pane://%6Cocalhost", false},
        OriginCase{"pane://%6c%6f%63%61%6c%68%6f%73%74", false},
        OriginCase{"pane://localhost%2E", false}, OriginCase{"pane://localhost%00", false},
        OriginCase{"pane://local%zzhost", false}, OriginCase{"pane://localhost%", false},
        OriginCase{"pan%65://localhost", false}, OriginCase{"pane://[localhost]", false}));

// The base host has no escape, so a header host with one differs from it as text: `app.ex%61mple`
// is not `app.example`, although decoding would make them equal.
TEST(ClassifyOrigin, EncodedHostsAreNeverTheBaseOrigin) {
  LocalOrigins rules;
  rules.base_origin = "https://app.example";
  const std::pair<const char*, bool> cases[] = {
      {"https://app.example", true},     {"https://APP.example", true},
      {"https://app.ex%61mple", false},  {"https://%61pp.example", false},
      {"https://app.example%2F", false}, {"https://app.example%3A443", false},
  };
  for (const auto& [header, local] : cases)
    EXPECT_EQ(classify_origin(header, rules).local, local) << header;
  // A base origin written encoded admits neither spelling.
  rules.base_origin = "https://app.ex%61mple";
  // The escape in the base host is kept as well, so the plain spelling no longer equals it.
  EXPECT_FALSE(classify_origin("https://app.example", rules).local);
}

TEST(ClassifyOrigin, BaseOriginComparesSchemeHostAndPort) {
  LocalOrigins rules;
  // With an explicit port in the base, a header without one compares 443 to 8443 and is remote.
  // Case and a lone trailing slash make no difference.
  rules.base_origin = "https://app.example:8443";
  EXPECT_TRUE(classify_origin("https://app.example:8443", rules).local);
  EXPECT_TRUE(classify_origin("HTTPS://APP.example:8443/", rules).local);
  EXPECT_FALSE(classify_origin("https://app.example", rules).local);
  EXPECT_FALSE(classify_origin("http://app.example:8443", rules).local);
  EXPECT_FALSE(classify_origin("https://other.example:8443", rules).local);
  // The asset origin stays local whatever the base origin is.
  EXPECT_TRUE(classify_origin("pane://localhost", rules).local);

  // Now the base has no port and stands for 443, so writing `:443` in the header changes nothing
  // while `:444` does.
  rules.base_origin = "https://app.example";
  EXPECT_TRUE(classify_origin("https://app.example:443", rules).local);
  EXPECT_FALSE(classify_origin("https://app.example:444", rules).local);

  // This text has no scheme and does not parse, so the base rule admits nobody.
  rules.base_origin = "not a url";
  EXPECT_FALSE(classify_origin("https://app.example", rules).local);
}

// An own scheme is local under whatever host it names, but the scheme must match in full: `extras`
// is longer than `extra` and fails on length. The path in the last line breaks the plain-origin
// rule, which is checked first.
TEST(ClassifyOrigin, OwnSchemesAreLocal) {
  LocalOrigins rules;
  rules.own_schemes = {"extra"};
  EXPECT_TRUE(classify_origin("extra://anything", rules).local);
  EXPECT_FALSE(classify_origin("extras://anything", rules).local);
  EXPECT_FALSE(classify_origin("extra://anything/path", rules).local);
}

// Passes the frame's origin and its URL separately. The origin decides the scheme, host and port
// of the result; the URL can add no more than a path.
TEST(CallerUrl, EngineOriginJoinedWithThePagesOwnPath) {
  struct Case {
    const char* origin;
    const char* url;
    const char* joined;
  };
  // In the first row the query and fragment are dropped. In the second the page has an empty path,
  // so "/" is added. The "null" and empty origins do not parse, so the page's URL is not looked
  // at.
  const Case cases[] = {
      {"https://vorix.tolvane.com", "https://vorix.tolvane.com/chat.html?x=1#y",
       "https://vorix.tolvane.com/chat.html"},
      {"https://vorix.tolvane.com", "https://vorix.tolvane.com", "https://vorix.tolvane.com/"},
      {"http://127.0.0.1:47801", "http://127.0.0.1:47801/a/b", "http://127.0.0.1:47801/a/b"},
      // A URL of another origin never lends the caller its path or host.
      {"https://evil.test", "https://vorix.tolvane.com/chat.html", "https://evil.test/"},
      {"https://vorix.tolvane.com", "about:blank", "https://vorix.tolvane.com/"},
      {"https://vorix.tolvane.com", "about:srcdoc", "https://vorix.tolvane.com/"},
      {"null", "data:text/html,x", "null"},
      {"null", "https://vorix.tolvane.com/chat.html", "null"},
      {"", "https://vorix.tolvane.com/chat.html", "null"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as the expectation alone would show only the two joined
    // texts.
    SCOPED_TRACE(std::string(c.origin) + " " + c.url);
    EXPECT_EQ(caller_url(c.origin, c.url), c.joined);
  }
  // The page's path does not affect the local decision: classify_origin() sees only the first
  // argument, while the path in the second would have made a header remote.
  EXPECT_EQ(classify_caller("pane://localhost", "pane://localhost/index.html").local, true);
  CallOrigin remote = classify_caller("https://vorix.tolvane.com", "https://vorix.tolvane.com/c");
  EXPECT_FALSE(remote.local);
  EXPECT_EQ(remote.url, "https://vorix.tolvane.com/c");
}

TEST(OriginOf, SchemeHostAndPort) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"https://vorix.tolvane.com/chat.html", "https://vorix.tolvane.com"},
      {"HTTPS://Vorix.Tolvane.COM:443/a?b#c", "https://vorix.tolvane.com"},
      {"http://127.0.0.1:47801/chat.html", "http://127.0.0.1:47801"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"https://host:80/", "https://host:80"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"pane://localhost/index.html", "pane://localhost"},
      {"about:blank", std::nullopt},
      {"file:///tmp/x", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(origin_of(url), want) << url;
}

// Lower-casing still applies to a host with an escape: `EX%61MPLE.com` becomes `ex%61mple.com`,
// with the `%61` left undecoded.
TEST(OriginOf, HostsStayAsWritten) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"pane://local%68ost/index.html", "pane://local%68ost"},
      {"https://ex%61mple.com/", "https://ex%61mple.com"},
      {"https://EX%61MPLE.com/a%2Fb", "https://ex%61mple.com"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(origin_of(url), want) << url;
  EXPECT_NE(origin_of("pane://local%68ost/"), origin_of("pane://localhost/"));
}

// The window's start address as the asset scheme's CORS header names it; the engine leaves a
// default port out of a page's origin, so the header must too.
TEST(OriginOf, WindowStartAddresses) {
  struct Case {
    const char* url;
    const char* origin;
  };
  // User info is left out because the origin is built from scheme, host and port alone. Port 99999
  // is above 65535, so GUri rejects the whole address and the result is "null" rather than the
  // host without its port.
  const Case cases[] = {
      {"pane://localhost/index.html", "pane://localhost"},
      {"pane://localhost", "pane://localhost"},
      {"https://vorix.tolvane.com/chat.html", "https://vorix.tolvane.com"},
      {"http://127.0.0.1:8123/chat.html?x#y", "http://127.0.0.1:8123"},
      {"https://example.com:443/", "https://example.com"},
      {"HTTPS://Example.COM/a", "https://example.com"},
      {"http://user:pw@example.com/", "http://example.com"},
      {"http://[::1]:9/", "http://[::1]:9"},
      {"data:text/html,<p>hi</p>", "null"},
      {"about:blank", "null"},
      {"file:///tmp/page.html", "null"},
      {"index.html", "null"},
      {"", "null"},
      {"http://example.com:99999/", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // serialized_origin() returns a plain string, so a missing origin is compared as the text
    // "null" and not as an empty optional.
    EXPECT_EQ(serialized_origin(c.url), c.origin);
  }
}

}  // namespace
}  // namespace pane
