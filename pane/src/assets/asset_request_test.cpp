/*
 * Checks asset answering both end to end and rule by rule, using small tables compressed at run
 * time. Two parameterised suites send URIs through answer_asset_request against long-lived tables
 * and compare status, body and type. Separate tests build their own tables to cover header order,
 * missing assets and corrupt entries. The remaining tests call the path, decoding and media-type
 * helpers directly with lists of inputs and expected results.
 */
#include "assets/asset_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_fixture.hpp"

namespace {

using pane::detail::answer_asset_request;
using pane::detail::AssetResponse;
using pane::detail::Header;
using pane::detail::kAssetSchemeOrigin;
using pane::fixture::FixtureTable;

// The constant in the implementation is local to its source file, so the expected bytes are
// spelled out here independently.
constexpr const char* kFffd = "\xEF\xBF\xBD";

// The leading document type makes this body sniff as HTML whatever path was asked for. That is why
// `assets/../main.js`, which falls back to this page, is expected as `text/html` although its path
// ends in `.js`.
const std::string kIndex = "<!doctype html>\n<html lang=\"en\"><p>start</p></html>\n";
// Opens with nothing the sniffer knows, so its type has to come from the request path.
const std::string kMain = "const { invoke } = window.__PANE__.core;\n";
const std::string kStyles = ":root { color: #0f0f0f; }\n";
const std::string kJsLogo = "<svg width=\"32\" height=\"32\"></svg>\n";
const std::string kFrameworkLogo = "<svg width=\"206\" height=\"231\"></svg>\n";

// The shipped layout, with small bodies that tell the assets apart.
FixtureTable& shipped() {
  // Built on first use and shared by the tests that call this. It is returned by reference because
  // a FixtureTable can be neither copied nor moved, and the views in its tables point into it.
  static FixtureTable table{{"/index.html", kIndex},
                            {"/main.js", kMain},
                            {"/styles.css", kStyles},
                            {"/assets/javascript.svg", kJsLogo},
                            {"/assets/framework.svg", kFrameworkLogo}};
  return table;
}

// Extra files for the media-type and decoding rules.
FixtureTable& extras() {
  // `page.txt`, `picture.bin` and `disguised.svg` have contents at odds with their extensions, and
  // the two `bad` files hold the same invalid bytes under different extensions. The picture is
  // given an explicit length of 16 because it contains zero bytes, where a plain literal would be
  // cut short.
  static FixtureTable table{{"/index.html", kIndex},
                            {"/main.js", kMain},
                            {"/LICENSE", "Permission is hereby granted\n"},
                            {"/txt", "plain words\n"},
                            {"/json", "{\"a\": 1}\n"},
                            {"/caf\xC3\xA9.txt", "coffee\n"},
                            {"/\xEF\xBF\xBD.txt", "replaced\n"},
                            {"/page.txt", "<!DOCTYPE html><p>really a page</p>\n"},
                            {"/disguised.svg", "<html lang=\"en\"></html>\n"},
                            {"/picture.bin", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
                            {"/data.csv", "a,b\n1,2\n"},
                            {"/bad.html", "ok\xFF\xFE done"},
                            {"/bad.txt", "ok\xFF\xFE done"},
                            {"/docs/index.html", "<!doctype html><p>docs</p>\n"}};
  return table;
}

std::string body_of(const AssetResponse& r) { return {r.body.begin(), r.body.end()}; }

AssetResponse answer(const pane::AssetTable& table, std::string_view uri,
                     std::span<const Header> custom = {}) {
  return answer_asset_request(table, uri, kAssetSchemeOrigin, kAssetSchemeOrigin, custom);
}

// The body is a std::string so that it can hold zero bytes; the URI is a C string, so a zero byte
// has to be written as `%00`.
struct RequestCase {
  const char* uri;
  std::string body;
  const char* media_type;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// RequestCase. Without it a failing case would be shown as a dump of the object's raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.uri; }

class ShippedRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ShippedRequests, AnswerWithTheRightAssetAndType) {
  const RequestCase& c = GetParam();
  // The temporary table is gone after this statement; the response owns its headers and body, so
  // the checks below can still read them.
  AssetResponse r = answer(shipped().table(), c.uri);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_of(r), c.body);
  // Fatal, unlike the other checks, because the next lines index both headers.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0], (Header{"Access-Control-Allow-Origin", "pane://localhost"}));
  EXPECT_EQ(r.headers[1], (Header{"Content-Type", c.media_type}));
  EXPECT_FALSE(r.header("Content-Security-Policy").has_value());
}

// For `assets/` the path is `assets`; `/assets`, `/assets.html` and `/assets/index.html` are
// missing, so the start page answers. `styles.css//` loses one slash, and the `styles.css/` that
// remains names no asset. `//main.js` keeps one leading slash, which the lookup accepts as it is.
// In `main%00.js` the decoded zero byte stays inside the name and does not cut it short.
INSTANTIATE_TEST_SUITE_P(
    Paths, ShippedRequests,
    ::testing::Values(
        // The bare origin and the root are the start page.
        RequestCase{"pane://localhost", kIndex, "text/html"},
        RequestCase{"pane://localhost/", kIndex, "text/html"},
        RequestCase{"pane://localhost/index.html", kIndex, "text/html"},
        // Fallbacks: `.html` appended, then the start page.
        RequestCase{"pane://localhost/index", kIndex, "text/html"},
        RequestCase{"pane://localhost/nowhere", kIndex, "text/html"},
        RequestCase{"pane://localhost/chat.html", kIndex, "text/html"},
        RequestCase{"pane://localhost/assets/", kIndex, "text/html"},
        RequestCase{"pane://localhost/assets", kIndex, "text/html"},
        // Query and fragment take no part; one trailing slash goes.
        RequestCase{"pane://localhost/main.js?v=2#top", kMain, "text/javascript"},
        RequestCase{"pane://localhost/main.js#top?v=2", kMain, "text/javascript"},
        RequestCase{"pane://localhost/styles.css/", kStyles, "text/css"},
        RequestCase{"pane://localhost/styles.css//", kIndex, "text/html"},
        RequestCase{"pane://localhost/%6Dain.js", kMain, "text/javascript"},
        RequestCase{"pane://localhost/assets/framework.svg", kFrameworkLogo, "image/svg+xml"},
        RequestCase{"pane://localhost/assets%2Fjavascript.svg", kJsLogo, "image/svg+xml"},
        // Case matters and nothing is folded; the type follows the request path.
        RequestCase{"pane://localhost/MAIN.JS", kIndex, "text/html"},
        RequestCase{"pane://localhost/assets/../main.js", kIndex, "text/html"},
        RequestCase{"pane://localhost/./main.js", kIndex, "text/html"},
        RequestCase{"pane://localhost//main.js", kMain, "text/javascript"},
        RequestCase{"pane://localhost/main.js.map", kIndex, "text/html"},
        // Not on the asset origin: the empty path.
        RequestCase{"pane://otherhost/main.js", kIndex, "text/html"},
        RequestCase{"http://localhost/main.js", kIndex, "text/html"},
        RequestCase{"", kIndex, "text/html"},
        // Broken escapes and bytes that are not UTF-8 still find the start page.
        RequestCase{"pane://localhost/%zz", kIndex, "text/html"},
        RequestCase{"pane://localhost/%", kIndex, "text/html"},
        RequestCase{"pane://localhost/main.js%", kIndex, "text/html"},
        RequestCase{"pane://localhost/%FF%FE", kIndex, "text/html"},
        RequestCase{"pane://localhost/main%00.js", kIndex, "text/html"}));

class ExtraRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ExtraRequests, FollowTheTypeAndDecodingRules) {
  const RequestCase& c = GetParam();
  AssetResponse r = answer(extras().table(), c.uri);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body_of(r), c.body);
  // An absent header reads as an empty string, which fails the comparison instead of dereferencing
  // an empty optional.
  EXPECT_EQ(r.header("Content-Type").value_or(""), c.media_type);
}

// `%E2%80.txt` and `%FF.txt` reach the same asset: the cut-off sequence E2 80 counts as one bad
// prefix and becomes a single U+FFFD, just like the lone FF. `bad` is found by appending `.html`,
// so its body is repaired although the request had no extension.
INSTANTIATE_TEST_SUITE_P(
    Rules, ExtraRequests,
    ::testing::Values(
        // A path without a dot is its own extension.
        RequestCase{"pane://localhost/LICENSE", "Permission is hereby granted\n", "text/html"},
        RequestCase{"pane://localhost/txt", "plain words\n", "text/plain"},
        RequestCase{"pane://localhost/json", "{\"a\": 1}\n", "application/json"},
        RequestCase{"pane://localhost/data.csv", "a,b\n1,2\n", "text/csv"},
        // Percent-decoded UTF-8, and invalid bytes as U+FFFD.
        RequestCase{"pane://localhost/caf%C3%A9.txt", "coffee\n", "text/plain"},
        RequestCase{"pane://localhost/%FF.txt", "replaced\n", "text/plain"},
        RequestCase{"pane://localhost/%E2%80.txt", "replaced\n", "text/plain"},
        // A recognised leading signature beats the extension, except for SVG paths.
        RequestCase{"pane://localhost/page.txt", "<!DOCTYPE html><p>really a page</p>\n",
                    "text/html"},
        RequestCase{"pane://localhost/picture.bin",
                    std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
        RequestCase{"pane://localhost/disguised.svg", "<html lang=\"en\"></html>\n",
                    "image/svg+xml"},
        // Only `.html` assets get the UTF-8 check.
        RequestCase{"pane://localhost/bad.html", std::string("ok") + kFffd + kFffd + " done",
                    "text/html"},
        RequestCase{"pane://localhost/bad.txt", "ok\xFF\xFE done", "text/plain"},
        RequestCase{"pane://localhost/bad", std::string("ok") + kFffd + kFffd + " done",
                    "text/html"},
        // `/index.html` below a folder; the type comes from the request path.
        RequestCase{"pane://localhost/docs", "<!doctype html><p>docs</p>\n", "text/html"},
        RequestCase{"pane://localhost/docs/", "<!doctype html><p>docs</p>\n", "text/html"},
        RequestCase{"pane://localhost/main.js/", kMain, "text/javascript"}));

// The window origin differs from the asset origin here, which shows that the allowed origin is
// taken from the window argument. The second URI is answered by the fallback page, so that route
// must keep the same header order.
TEST(AssetRequest, HeadersGoOutInOrder) {
  const std::vector<Header> custom = {{"X-Frame-Options", "DENY"}, {"X-Trace", "1"}};
  for (const char* uri : {"pane://localhost/main.js", "pane://localhost/nowhere"}) {
    // The loop runs inside one test, so the URI is attached to any failure to tell which case it
    // was.
    SCOPED_TRACE(uri);
    AssetResponse r = answer_asset_request(shipped().table(), uri, kAssetSchemeOrigin,
                                           "http://127.0.0.1:8123", custom);
    const std::vector<Header> expected = {
        {"X-Frame-Options", "DENY"},
        {"X-Trace", "1"},
        {"Access-Control-Allow-Origin", "http://127.0.0.1:8123"},
        {"Content-Type", std::string(uri).ends_with(".js") ? "text/javascript" : "text/html"}};
    EXPECT_EQ(r.headers, expected);
  }
}

struct FailureCase {
  const char* uri;
  std::string message;
};

// A table without a start page: nothing to fall back to.
TEST(AssetRequest, FailsWithTheStepFourPathWhenNothingIsFound) {
  // With no `/index.html`, the last candidate fails as well and the 500 branch is reached.
  FixtureTable fixture{{"/main.js", kMain}};
  const std::vector<Header> custom = {{"X-Trace", "1"}};
  // The message names the cleaned path, not the URI or the last candidate tried. `/a/b/?q#f` is
  // cut at the `?`, loses its final slash and then its leading one, giving `a/b`. A foreign origin
  // leaves an empty path, which is reported as `index.html`.
  const FailureCase cases[] = {
      {"pane://localhost/nowhere", "asset not found: nowhere"},
      {"pane://localhost", "asset not found: index.html"},
      {"pane://localhost/", "asset not found: index.html"},
      {"pane://localhost/a/b/?q#f", "asset not found: a/b"},
      {"pane://otherhost/main.js", "asset not found: index.html"},
      {"pane://localhost/%FFx", std::string("asset not found: ") + kFffd + "x"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.uri);
    AssetResponse r = answer(fixture.table(), c.uri, custom);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(body_of(r), c.message);
    // Same order as on success: custom headers first, the type last.
    const std::vector<Header> expected = {{"X-Trace", "1"},
                                          {"Access-Control-Allow-Origin", "pane://localhost"},
                                          {"Content-Type", "text/plain"}};
    EXPECT_EQ(r.headers, expected);
  }
  // The same table still serves what it does hold, so the failures above come from the names asked
  // for.
  EXPECT_EQ(answer(fixture.table(), "pane://localhost/main.js").status, 200);
}

TEST(AssetRequest, CorruptEntriesAreSkippedLikeMissingOnes) {
  const std::vector<std::uint8_t> junk = {0xFF, 0x00, 0x13, 0x37};
  FixtureTable with_start{{"/index.html", kIndex}, {"/page.html", "<p>page</p>\n"}};
  // raw() stores the bytes as the compressed stream without encoding them, so these entries exist
  // but are expected not to decode. `/page` also has an intact `/page.html` beside it, which shows
  // that the search moves on to the next candidate and not straight to the start page.
  with_start.raw("/main.js", junk).raw("/page", junk);
  struct Case {
    const char* uri;
    std::string body;
  };
  const Case cases[] = {
      {"pane://localhost/main.js", kIndex},
      {"pane://localhost/page", "<p>page</p>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    AssetResponse r = answer(with_start.table(), c.uri);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_of(r), c.body);
  }

  // Here the start page itself is corrupt. It is both the first and the last candidate for this
  // request, so nothing is left to serve.
  FixtureTable corrupt_start;
  corrupt_start.raw("/index.html", junk);
  AssetResponse r = answer(corrupt_start.table(), "pane://localhost/");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body_of(r), "asset not found: index.html");
}

TEST(AssetRequest, RequestPathFollowsStepsOneToFour) {
  struct Case {
    const char* uri;
    std::string path;
  };
  // `//` gives an empty path because one slash is dropped as trailing and the other as leading,
  // after the test for an empty path. Encoded slashes are decoded after the trailing one is
  // removed, so `a%2f%2F` keeps both. `%3F` becomes a `?` in the path because the query was
  // already cut off.
  const Case cases[] = {
      {"pane://localhost", "index.html"},
      {"pane://localhost/", "index.html"},
      {"pane://localhost?x=1", "index.html"},
      {"pane://localhost#/", "index.html"},
      {"pane://localhost//", ""},
      {"pane://localhost/a/b/", "a/b"},
      {"pane://localhost/a%2F", "a/"},
      {"pane://localhost/a%2f%2F", "a//"},
      {"pane://localhost/%2Fa", "/a"},
      {"pane://localhost/a%20b", "a b"},
      {"pane://localhost/%41%4", "A%4"},
      {"pane://localhost/%%41", "%A"},
      {"pane://localhost/%4g", "%4g"},
      {"pane://localhost/a?b/c", "a"},
      {"pane://localhost/%3F", "?"},
      {"pane://elsewhere/x", "index.html"},
      {"pane:/localhost/x", "index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(pane::detail::request_path(c.uri, kAssetSchemeOrigin), c.path);
  }
}

TEST(AssetRequest, PercentDecodingKeepsBrokenEscapes) {
  struct Case {
    const char* in;
    std::string out;
  };
  // `%4` and `%` have too few characters left to be escapes. In `%%41` the first `%` is copied
  // alone, then `%41` decodes to `A`. The last expected value needs its explicit length of 3 to
  // include the zero byte.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"%G1", "%G1"},
      {"%C3%A9", "\xC3\xA9"},
      {"a%00b", std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(pane::detail::percent_decode(c.in), c.out);
  }
}

TEST(AssetRequest, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = kFffd;
  struct Case {
    std::string in;
    std::string out;
  };
  // The number of replacements follows where decoding stops. F0 9F 98 is a valid start cut short,
  // so it gives one; in ED A0 80 the A0 is already out of range after ED, so each of the three
  // bytes is replaced separately. The literal before `A` is split because `A` is a hex digit and
  // would be taken into the escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"a\xC3", "a" + r},
      {"\xE2\x80", r},  // one maximal ill-formed prefix, one replacement
      {"\xE2\x80"
       "A",
       r + "A"},
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\x80\x80", r + r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(pane::detail::utf8_lossy(c.in), c.out);
  }
}

TEST(AssetRequest, ExtensionTable) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Only the name is looked at, so `a.png` gets the fallback type here even though a PNG body
  // would be recognised by its signature. `archive.tar.gz` is looked up as `gz`, `dir.d/file` as
  // `d/file` and `a.` as an empty extension; none is listed. `txt` has no dot, so the whole path
  // serves as the extension.
  const Case cases[] = {
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.png", "text/html"},
      {"a.JS", "text/html"},
      {"archive.tar.gz", "text/html"},
      {"dir.d/file", "text/html"},
      {"noext", "text/html"},
      {"txt", "text/plain"},
      {"css", "text/css"},
      {"a.", "text/html"},
      {"", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pane::detail::media_type_for_extension(c.path), c.type);
  }
}

TEST(AssetRequest, SniffingRecognisesHtmlAndCommonSignatures) {
  struct Case {
    std::string body;
    const char* type;  // "" when nothing is recognised
  };
  // `<pre>` starts like `<P` but goes on with a letter, `<!doctypehtml>` lacks the space, and
  // `<html` has nothing after the tag, so none of them counts. A byte order mark is not among the
  // skipped white space, so it hides the tag behind it. Bodies with a zero byte are given explicit
  // lengths.
  const Case cases[] = {
      {"<!doctype html>\n<html>", "text/html"},
      {"<!DOCTYPE HTML>", "text/html"},
      {" \t\r\n\f<!DoCtYpE html>", "text/html"},
      {"<html lang=\"en\">", "text/html"},
      {"<HEAD>", "text/html"},
      {"<p>hi</p>", "text/html"},
      {"<script>", "text/html"},
      {"<!-- note -->", "text/html"},
      {"<pre>", ""},
      {"<!doctypehtml>", ""},
      {"<html", ""},
      {"<?xml version=\"1.0\"?>", ""},
      {"\xEF\xBB\xBF<html>", ""},
      {"const x = 1;", ""},
      {":root {}", ""},
      {"", ""},
      {std::string("\x89PNG\r\n\x1A\n", 8), "image/png"},
      {"GIF89a....", "image/gif"},
      {"GIF87a....", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {std::string("\x00\x00\x01\x00\x01", 5), "image/vnd.microsoft.icon"},
      {"%PDF-1.7", "application/pdf"},
      {"wOF2....", "font/woff2"},
      {std::string("\x00"
                   "asm\x01",
                   5),
       "application/wasm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The span borrows the case's string and takes its length from size(), so zero bytes are
    // passed on as well.
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size());
    EXPECT_EQ(pane::detail::sniff_media_type(bytes).value_or(""), c.type);
  }
}

}  // namespace
