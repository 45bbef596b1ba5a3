// Request URIs and custom headers answered against a small asset table, one of whose entries
// carries a fuzzed stored stream. Whatever comes in, the answer is a complete response: a
// status of 200 or 500, the origin and content-type headers, and HTML only as valid UTF-8.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_fixture.hpp"
#include "assets/asset_request.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace pane::detail;

// Cuts each fuzz input into a URI, a window origin, up to three headers, a stored stream and bytes
// for sniffing, then checks the helpers one by one before checking whole answers. The request's
// path is worked out once and passed on, so the helper and the answer have to agree on it. The
// last request names the fuzzed page directly and compares what is served with the table's own
// expansion of the same entry.
const pane::fixture::FixtureTable& fixed() {
  static pane::fixture::FixtureTable table{
      {"/index.html", "<!doctype html>\n<p>start</p>\n"},
      {"/main.js", "const a = 1;\n"},
      {"/styles.css", ":root { color: #0f0f0f; }\n"},
      {"/assets/logo.svg", "<svg width=\"32\" height=\"32\"></svg>\n"},
      {"/docs/index.html", "<html><p>docs</p></html>\n"},
      {"/bad.html", "ok\xFF\xFE\xC0\x80 done"},
      {"/caf\xC3\xA9.txt", "coffee\n"},
      {"/LICENSE", "%PDF-1.4"},
  };
  return table;
}

// `path` is the cleaned request path without its leading slash, since a failure's body has to
// repeat it exactly: "/fuzzed.html" is checked as "fuzzed.html".
void check_response(const AssetResponse& r, std::string_view window, std::string_view path) {
  fuzz::check(r.status == 200 || r.status == 500, "status is 200 or 500");
  auto origin = r.header("Access-Control-Allow-Origin");
  fuzz::check(origin && *origin == window, "the window origin is allowed");
  auto type = r.header("Content-Type");
  fuzz::check(type && !type->empty(), "a content type is set");
  std::string body(r.body.begin(), r.body.end());
  if (r.status == 500) {
    fuzz::check(*type == "text/plain", "a failure is plain text");
    fuzz::check(body == "asset not found: " + std::string(path), "failure names the path", body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Strings and byte runs are taken from the front of the input, numbers and flags from its back,
  // so reordering these calls changes what saved inputs mean.
  FuzzedDataProvider in(data, size);
  std::string uri = in.ConsumeRandomLengthString(512);
  // With the flag set, "main.js" becomes a URI under the asset origin; without it the raw text
  // goes in, with whatever scheme it has or none.
  if (in.ConsumeBool()) uri = std::string(kAssetSchemeOrigin) + "/" + uri;
  std::string window = in.ConsumeRandomLengthString(64);
  std::vector<Header> custom;
  for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
    custom.emplace_back(in.ConsumeRandomLengthString(32), in.ConsumeRandomLengthString(32));
  std::vector<std::uint8_t> stream =
      in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 256));
  // Takes everything left, so it has to be the last read.
  std::string sniffed = in.ConsumeRemainingBytesAsString();

  std::vector<pane::AssetEntry> entries(fixed().table().entries().begin(),
                                        fixed().table().entries().end());
  // One stream under two names, with and without an extension, added to a copy so that the static
  // table stays the same for the next input.
  entries.push_back(pane::AssetEntry{"/fuzzed.html", stream});
  entries.push_back(pane::AssetEntry{"/fuzzed", stream});
  pane::AssetTable table(entries, {});

  // The pieces on their own.
  std::string lossy = utf8_lossy(uri);
  fuzz::check(fuzz::valid_utf8(lossy), "lossy text is valid UTF-8", lossy);
  fuzz::check(utf8_lossy(lossy) == lossy, "valid text passes through unchanged", lossy);
  // A well-formed escape shrinks from three bytes to one, such as "%41" to "A".
  fuzz::check(percent_decode(uri).size() <= uri.size(), "decoding never grows text", uri);
  std::string path = request_path(uri, kAssetSchemeOrigin);
  // "//" names the empty path: the leading slash goes after the empty-path rule has run.
  fuzz::check(fuzz::valid_utf8(path), "a request path is valid UTF-8", path);

  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(sniffed.data()),
                                      sniffed.size());
  std::string type = media_type(path, bytes);
  fuzz::check(type.find('/') != std::string::npos, "a media type has a slash", type);
  std::string origin = pane::serialized_origin(uri);
  fuzz::check(origin == "null" || origin.find("://") != std::string::npos,
              "a window origin is null or scheme://host", origin);

  AssetResponse response = answer_asset_request(table, uri, kAssetSchemeOrigin, window, custom);
  check_response(response, window, path);
  // at() throws when the answer holds fewer headers than were passed in, so a dropped header fails
  // here as well.
  for (std::size_t i = 0; i < custom.size(); ++i)
    fuzz::check(response.headers.at(i) == custom[i], "custom headers go out first and unchanged");

  // The fuzzed stream as an HTML page: served only as valid UTF-8, and only when it expands.
  AssetResponse page = answer_asset_request(table, std::string(kAssetSchemeOrigin) + "/fuzzed.html",
                                            kAssetSchemeOrigin, window, {});
  check_response(page, window, "fuzzed.html");
  // Empty when the stream does not expand; then only the checks in check_response apply.
  auto expanded = table.get("/fuzzed.html");
  if (expanded) {
    std::string body(page.body.begin(), page.body.end());
    fuzz::check(fuzz::valid_utf8(body), "an HTML page is valid UTF-8", body);
    fuzz::check(body == utf8_lossy(std::string(expanded->begin(), expanded->end())),
                "an HTML page is its expanded bytes, cleaned");
  }
  return 0;
}
