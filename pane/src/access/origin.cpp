#include "access/origin.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace pane {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

UriPtr parse(std::string_view text) {
  // GUri reads C strings; an embedded NUL would hide the rest of the text.
  if (text.find('\0') != std::string_view::npos) return nullptr;
  return UriPtr(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, nullptr));
}

bool same_ascii_nocase(const char* a, std::string_view b) {
  if (a == nullptr) return false;
  std::string_view av(a);
  return av.size() == b.size() && g_ascii_strncasecmp(av.data(), b.data(), b.size()) == 0;
}

// An origin carries scheme, host and port only.
bool is_plain_origin(GUri* uri) {
  const char* path = g_uri_get_path(uri);
  std::string_view p = path ? path : "";
  return g_uri_get_userinfo(uri) == nullptr && g_uri_get_query(uri) == nullptr &&
         g_uri_get_fragment(uri) == nullptr && (p.empty() || p == "/");
}

int effective_port(GUri* uri) {
  int port = g_uri_get_port(uri);
  if (port != -1) return port;
  const char* scheme = g_uri_get_scheme(uri);
  if (same_ascii_nocase(scheme, "http") || same_ascii_nocase(scheme, "ws")) return 80;
  if (same_ascii_nocase(scheme, "https") || same_ascii_nocase(scheme, "wss")) return 443;
  return -1;
}

bool same_origin(GUri* a, GUri* b) {
  const char* host_b = g_uri_get_host(b);
  return host_b != nullptr && same_ascii_nocase(g_uri_get_scheme(a), g_uri_get_scheme(b)) &&
         same_ascii_nocase(g_uri_get_host(a), host_b) && effective_port(a) == effective_port(b);
}

bool is_local(GUri* uri, const LocalOrigins& local) {
  if (!is_plain_origin(uri) || g_uri_get_host(uri) == nullptr) return false;
  const char* scheme = g_uri_get_scheme(uri);
  if (same_ascii_nocase(scheme, local.asset_scheme) &&
      same_ascii_nocase(g_uri_get_host(uri), local.asset_host) && g_uri_get_port(uri) == -1) {
    return true;
  }
  if (UriPtr base = parse(local.base_origin); base && same_origin(uri, base.get())) return true;
  return std::any_of(local.own_schemes.begin(), local.own_schemes.end(),
                     [&](const std::string& own) { return same_ascii_nocase(scheme, own); });
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  UriPtr uri = parse(url);
  if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0')
    return std::nullopt;
  auto lower = [](std::string text) {
    for (char& c : text) c = g_ascii_tolower(c);
    return text;
  };
  const std::string scheme = lower(g_uri_get_scheme(uri.get()));
  std::string host = lower(g_uri_get_host(uri.get()));
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string out = scheme + "://" + host;
  const int port = g_uri_get_port(uri.get());
  if (port != -1 && port != default_port(scheme)) out += ":" + std::to_string(port);
  return out;
}

CallOrigin classify_origin(std::optional<std::string_view> header, const LocalOrigins& local) {
  if (!header) return CallOrigin{.local = false, .url = {}};
  if (UriPtr uri = parse(*header); uri && is_local(uri.get(), local)) {
    return CallOrigin{.local = true, .url = {}};
  }
  return CallOrigin{.local = false, .url = std::string(*header)};
}

std::string caller_url(std::string_view origin, std::string_view url) {
  UriPtr engine = parse(origin);
  if (!engine || g_uri_get_host(engine.get()) == nullptr) return "null";
  std::string joined(origin);
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  UriPtr page = parse(url);
  const char* path = page ? g_uri_get_path(page.get()) : nullptr;
  if (!page || !same_origin(page.get(), engine.get()) || path == nullptr || *path != '/')
    return joined + "/";
  return joined + path;
}

CallOrigin classify_caller(std::string_view origin, std::string_view url,
                           const LocalOrigins& local) {
  CallOrigin result = classify_origin(origin, local);
  if (!result.local) result.url = caller_url(origin, url);
  return result;
}

}  // namespace pane
