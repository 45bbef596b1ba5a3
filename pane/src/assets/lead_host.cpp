/*
 * Works out which remote host or address a window's start address leads to. A remote start address
 * is parsed directly; one on the asset scheme is first answered from the table like a page
 * request, and the HTML is scanned for a refresh directive whose target is then parsed. The
 * scanner works on string views that shrink from the front as text is consumed, and copies only
 * the address it finally returns. Each step that finds nothing usable ends in an empty optional.
 */
#include "assets/lead_host.hpp"

#include <glib.h>

#include <memory>

#include "assets/asset_request.hpp"

namespace pane::detail {
namespace {

constexpr std::string_view kSpace = " \t\n\f\r";

bool is_space(char c) { return kSpace.find(c) != std::string_view::npos; }

// Lengths are compared first because views need not end in a NUL. Only ASCII letters are folded,
// whatever the locale.
bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_nocase(text.substr(0, prefix.size()), prefix);
}

void skip_space(std::string_view& s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
}

// Both views point into the scanned HTML and are valid only as long as it is.
struct Attribute {
  std::string_view name, value;
};

// Reads one attribute of a tag; the text is left after it, or empty at the tag's end.
std::optional<Attribute> next_attribute(std::string_view& tag) {
  while (!tag.empty() && (is_space(tag.front()) || tag.front() == '/')) tag.remove_prefix(1);
  // The closing bracket is left unread, so a further call would stop here again.
  if (tag.empty() || tag.front() == '>') return std::nullopt;
  std::size_t end = 0;
  // The name may come out empty when the text starts with an equals sign; that sign is then
  // consumed below. Each call therefore moves forward, which is what ends the caller's loop.
  while (end < tag.size() && !is_space(tag[end]) && tag[end] != '=' && tag[end] != '>' &&
         tag[end] != '/')
    ++end;
  Attribute a{tag.substr(0, end), {}};
  tag.remove_prefix(end);
  skip_space(tag);
  // An attribute without a value, such as a bare word, keeps an empty one.
  if (tag.empty() || tag.front() != '=') return a;
  tag.remove_prefix(1);
  skip_space(tag);
  if (!tag.empty() && (tag.front() == '"' || tag.front() == '\'')) {
    const char quote = tag.front();
    // The search starts behind the opening quote. Without a closing quote the value runs to the
    // end of the text, and the whole tag is used up.
    std::size_t close = tag.find(quote, 1);
    a.value = tag.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    tag.remove_prefix(close == std::string_view::npos ? tag.size() : close + 1);
  } else {
    // A slash does not end an unquoted value, so an address survives whole.
    std::size_t stop = 0;
    while (stop < tag.size() && !is_space(tag[stop]) && tag[stop] != '>') ++stop;
    a.value = tag.substr(0, stop);
    tag.remove_prefix(stop);
  }
  return a;
}

// The address part of a refresh directive's content: "5; url='…'", "0,url=…", "0; …".
std::optional<std::string> refresh_address(std::string_view content) {
  skip_space(content);
  std::size_t time = 0;
  while (time < content.size() && (g_ascii_isdigit(content[time]) || content[time] == '.')) ++time;
  // A directive must begin with a time; "url=…" alone names no address.
  if (time == 0) return std::nullopt;
  content.remove_prefix(time);
  skip_space(content);
  if (!content.empty() && (content.front() == ';' || content.front() == ',')) {
    content.remove_prefix(1);
    skip_space(content);
  }
  // The prefix is dropped only when an equals sign follows. In "0; urls.html" the text stays whole
  // and is itself the address.
  if (starts_with_nocase(content, "url")) {
    std::string_view rest = content.substr(3);
    skip_space(rest);
    if (!rest.empty() && rest.front() == '=') {
      rest.remove_prefix(1);
      skip_space(rest);
      content = rest;
    }
  }
  if (!content.empty() && (content.front() == '"' || content.front() == '\'')) {
    const char quote = content.front();
    content.remove_prefix(1);
    // With no closing quote, find gives npos and the rest is kept.
    content = content.substr(0, content.find(quote));
  }
  while (!content.empty() && is_space(content.back())) content.remove_suffix(1);
  if (content.empty()) return std::nullopt;
  return std::string(content);
}

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

}  // namespace

std::optional<std::string> refresh_target(std::string_view html) {
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string_view::npos; ++at) {
    std::string_view tag = html.substr(at + 1);
    // The character after the name must end it, or "metadata" would pass for "meta". The size
    // check comes before tag[4] is read.
    if (!starts_with_nocase(tag, "meta") || tag.size() < 5 || !(is_space(tag[4]) || tag[4] == '/'))
      continue;
    tag.remove_prefix(4);
    bool refresh = false;
    // Attributes may come in either order, so both are collected before deciding. The first
    // content attribute counts.
    std::optional<std::string_view> content;
    while (auto attribute = next_attribute(tag)) {
      if (equals_nocase(attribute->name, "http-equiv"))
        refresh = equals_nocase(attribute->value, "refresh");
      else if (equals_nocase(attribute->name, "content") && !content)
        content = attribute->value;
    }
    // A directive without an address does not end the search; later tags are still tried.
    if (refresh && content)
      if (auto address = refresh_address(*content)) return address;
  }
  return std::nullopt;
}

std::optional<std::string> host_to_resolve(std::string_view url) {
  // The parser takes a C string and would stop at an embedded NUL, judging only the part before
  // it.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<GUri, UriUnref> uri(
      g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  std::string_view scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (!(equals_nocase(scheme, "http") || equals_nocase(scheme, "https")) || host == nullptr ||
      *host == '\0' || g_hostname_is_ip_address(host))
    return std::nullopt;
  std::unique_ptr<char, decltype(&g_free)> lower(g_ascii_strdown(host, -1), g_free);
  return std::string(lower.get());
}

namespace {

// Builds the page through the same function that answers page requests, so paths resolve alike.
// Only a 200 answer typed exactly text/html is scanned.
std::optional<std::string> start_page_target(const AssetTable& table, std::string_view start_url) {
  AssetResponse page = answer_asset_request(table, start_url, kAssetSchemeOrigin, "", {});
  if (page.status != 200 || page.header("Content-Type") != "text/html") return std::nullopt;
  return refresh_target(
      std::string_view(reinterpret_cast<const char*>(page.body.data()), page.body.size()));
}

}  // namespace

std::optional<std::string> lead_host(const AssetTable& table, std::string_view start_url) {
  if (!start_url.starts_with(kAssetSchemeOrigin)) return host_to_resolve(start_url);
  auto target = start_page_target(table, start_url);
  return target ? host_to_resolve(*target) : std::nullopt;
}

// Unlike lead_host, this keeps IP literals, since a connection needs no name look-up. Parsing only
// decides whether the target qualifies; the text returned is the target as the page wrote it.
std::optional<std::string> lead_address(const AssetTable& table, std::string_view start_url) {
  if (!start_url.starts_with(kAssetSchemeOrigin)) return std::nullopt;
  auto target = start_page_target(table, start_url);
  if (!target || target->find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(target->c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return std::nullopt;
  std::string_view scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (!(equals_nocase(scheme, "http") || equals_nocase(scheme, "https")) || host == nullptr ||
      *host == '\0')
    return std::nullopt;
  return target;
}

}  // namespace pane::detail
