/*
 * Turns a request URI into a status, headers and a body taken from an asset table. The URI is cut
 * down to a path, percent-decoded and repaired as UTF-8; candidate names built from that path are
 * tried in a fixed order, and the first one the table yields is served. The media type comes from
 * the body's leading bytes when they are recognised and the path does not end in `.svg`, otherwise
 * from the path's extension. The functions share only constants, so calls do not affect each
 * other.
 */
#include "assets/asset_request.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace pane::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 with `bad` set to the
// length of its maximal ill-formed prefix (at least 1), as Unicode's replacement rule asks.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad) {
  // `s` must not be empty, since byte 0 is read unconditionally; the loop in utf8_lossy guarantees
  // that.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // A smaller second byte would spell a code point below U+0800, which has a shorter form; 0xF0
    // is narrowed for the same reason.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) {
      bad = i;
      return 0;
    }
    unsigned char b = byte(i);
    // Only the second byte has a narrowed range. For E2 80 41 the loop stops at i = 2 with `bad`
    // 2, leaving 41 to be read afresh as `A`.
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      bad = i;
      return 0;
    }
  }
  return need + 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `s` is folded, so `prefix` must be given in upper case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  return true;
}

// HTML by its leading document type or one of the usual leading tags, each followed by a
// space or `>`; leading white space is skipped.
constexpr std::array<std::string_view, 17> kHtmlOpenings = {"<!DOCTYPE HTML",
                                                            "<HTML",
                                                            "<HEAD",
                                                            "<SCRIPT",
                                                            "<IFRAME",
                                                            "<H1",
                                                            "<DIV",
                                                            "<FONT",
                                                            "<TABLE",
                                                            "<A",
                                                            "<STYLE",
                                                            "<TITLE",
                                                            "<B",
                                                            "<BODY",
                                                            "<BR",
                                                            "<P",
                                                            "<!--"};

bool looks_like_html(std::string_view text) {
  std::size_t start = text.find_first_not_of("\t\n\f\r ");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  // The size test keeps text[tag.size()] in range when the tag ends the text. Because the next
  // character is checked, `<B` does not match `<BODY>`, and the order of the list does not matter.
  return std::any_of(kHtmlOpenings.begin(), kHtmlOpenings.end(), [text](std::string_view tag) {
    if (!starts_with_nocase(text, tag) || text.size() == tag.size()) return false;
    char next = text[tag.size()];
    return next == ' ' || next == '>';
  });
}

struct Signature {
  std::string_view prefix;
  std::string_view media_type;
};

constexpr std::string_view bytes_of(const char* s, std::size_t n) { return {s, n}; }

// Entries containing zero bytes go through bytes_of, as a view made from a bare literal would stop
// at the first zero. The WebAssembly literal is split because `\x00a` would be read as one hex
// escape.
constexpr std::array<Signature, 12> kSignatures = {{
    {bytes_of("\x89PNG\r\n\x1A\n", 8), "image/png"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {bytes_of("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    {"%PDF-", "application/pdf"},
    {"\x1F\x8B\x08", "application/gzip"},
    {"PK\x03\x04", "application/zip"},
    {"wOFF", "font/woff"},
    {"wOF2", "font/woff2"},
    {bytes_of("\x00"
              "asm",
              4),
     "application/wasm"},
    {"OggS", "application/ogg"},
}};

struct Extension {
  std::string_view extension;
  std::string_view media_type;
};

constexpr std::array<Extension, 16> kExtensions = {{
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

constexpr std::string_view kFallbackMediaType = "text/html";

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

// The returned view points into `headers`, so it is valid only while the response lives and that
// list is unchanged.
std::optional<std::string_view> AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && g_ascii_strncasecmp(key.data(), name.data(), key.size()) == 0)
      return value;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t bad = 0;
    std::size_t good = utf8_sequence(bytes, bad);
    if (good > 0) {
      out.append(bytes.substr(0, good));
      bytes.remove_prefix(good);
    } else {
      out.append(kReplacement);
      bytes.remove_prefix(bad);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present. On a broken escape only the `%` is copied and the next
    // character gets its own turn, so `%%41` gives `%A`. Decoded bytes are not decoded again:
    // `%2541` gives `%41`.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string request_path(std::string_view uri, std::string_view scheme_origin) {
  // Cutting before decoding keeps an encoded `?` or `#` as part of the path.
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view rest;
  if (uri.substr(0, scheme_origin.size()) == scheme_origin) rest = uri.substr(scheme_origin.size());
  // Done before decoding, so an encoded final slash survives: `/a%2F` becomes `a/`. For `//` one
  // slash goes here and the other below, giving an empty path rather than `index.html`.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(rest));
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> body) {
  std::string_view text = as_text(body);
  if (looks_like_html(text)) return "text/html";
  for (const Signature& s : kSignatures)
    if (text.substr(0, s.prefix.size()) == s.prefix) return s.media_type;
  return std::nullopt;
}

std::string_view media_type_for_extension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const Extension& e : kExtensions)
    if (e.extension == extension) return e.media_type;
  return kFallbackMediaType;
}

std::string media_type(std::string_view path, std::span<const std::uint8_t> body) {
  // An SVG image is XML and could open with anything; its extension is the better witness.
  if (!ends_with(path, ".svg")) {
    if (auto sniffed = sniff_media_type(body); sniffed && *sniffed != "text/plain")
      return std::string(*sniffed);
  }
  return std::string(media_type_for_extension(path));
}

AssetResponse answer_asset_request(const AssetTable& table, std::string_view uri,
                                   std::string_view scheme_origin, std::string_view window_origin,
                                   std::span<const Header> custom_headers) {
  std::string path = request_path(uri, scheme_origin);

  AssetResponse response;
  // Set before the lookup so that failures carry these headers too. Nothing is replaced: a custom
  // header sharing a name with a later one goes out beside it, and header() finds the custom one.
  response.headers.assign(custom_headers.begin(), custom_headers.end());
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));

  // Order decides precedence. For `docs` the table is asked for `/docs`, `/docs.html`,
  // `/docs/index.html` and then the start page.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                 "index.html"};
  for (const std::string& candidate : candidates) {
    // The path can still begin with a slash, from `//main.js` or `/%2Fa`, and must not gain a
    // second.
    std::string asset = candidate.starts_with('/') ? candidate : "/" + candidate;
    std::optional<std::vector<std::uint8_t>> body = table.get(asset);
    if (!body) continue;
    // The asset's name counts here, not the path, so a page found through `docs` is checked too.
    if (ends_with(asset, ".html")) {
      std::string checked = utf8_lossy(as_text(*body));
      // Sizes are compared first because std::equal would read past the end of a shorter body.
      if (checked.size() != body->size() ||
          !std::equal(checked.begin(), checked.end(), body->begin()))
        *body = to_bytes(checked);
    }
    response.status = 200;
    // The body must be examined before the next statement moves it away.
    response.headers.emplace_back("Content-Type", media_type(path, *body));
    response.body = std::move(*body);
    return response;
  }

  // Reached only when even the start page gave nothing.
  response.status = 500;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = to_bytes("asset not found: " + path);
  return response;
}

}  // namespace pane::detail
