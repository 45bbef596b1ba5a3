/*
 * Parses addresses with GUri and derives from them a page's origin, whether a caller is local, and
 * the URL a remote caller is known by. parse() feeds the rest: it pairs the GUri with a host that
 * keeps its escapes, and later comparisons use that host instead of asking GUri again. Text that
 * fails to parse gives an empty Uri, which ends as a remote caller, as no origin or as "null".
 * classify_caller() builds on classify_origin() and replaces the URL only for remote callers.
 */
#include "access/origin.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace pane {
namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// The host between "//" and the path, without user info and port, exactly as written.
std::string_view written_host(std::string_view text) {
  std::string_view rest = text.substr(text.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // The brackets are dropped to agree with GUri, which returns an IPv6 host without them. This
  // must come before the port cut, as the address itself has colons.
  if (rest.starts_with('[')) return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

// A parsed address. GUri percent-decodes a host whatever the flags say, but the engine keeps a
// host of a non-web scheme as written, so `local%68ost` must not pass for `localhost`: a host
// that holds an escape is kept as written.
struct Uri {
  std::unique_ptr<GUri, UriUnref> uri;
  std::optional<std::string> host;

  explicit operator bool() const { return uri != nullptr; }
  GUri* get() const { return uri.get(); }
};

Uri parse(std::string_view text) {
  // GUri reads C strings; an embedded NUL would hide the rest of the text.
  if (text.find('\0') != std::string_view::npos) return {};
  // Encoded: the path, query and fragment stay as written too.
  Uri out{std::unique_ptr<GUri, UriUnref>(
              g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_ENCODED, nullptr)),
          std::nullopt};
  if (!out) return out;
  if (const char* host = g_uri_get_host(out.get())) {
    const std::string_view written = written_host(text);
    out.host =
        written.find('%') != std::string_view::npos ? std::string(written) : std::string(host);
  }
  return out;
}

bool same_ascii_nocase(const char* a, std::string_view b) {
  if (a == nullptr) return false;
  std::string_view av(a);
  return av.size() == b.size() && g_ascii_strncasecmp(av.data(), b.data(), b.size()) == 0;
}

bool same_ascii_nocase(const std::optional<std::string>& a, std::string_view b) {
  return a && same_ascii_nocase(a->c_str(), b);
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

bool same_origin(const Uri& a, const Uri& b) {
  // `b.host` is tested first because it is dereferenced below; a missing `a.host` is handled by
  // the optional overload.
  return b.host && same_ascii_nocase(g_uri_get_scheme(a.get()), g_uri_get_scheme(b.get())) &&
         same_ascii_nocase(a.host, *b.host) && effective_port(a.get()) == effective_port(b.get());
}

bool is_local(const Uri& uri, const LocalOrigins& local) {
  if (!is_plain_origin(uri.get()) || !uri.host) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  if (same_ascii_nocase(scheme, local.asset_scheme) &&
      same_ascii_nocase(uri.host, local.asset_host) && g_uri_get_port(uri.get()) == -1) {
    return true;
  }
  // A base origin that does not parse skips this rule and leaves the other two in force.
  if (Uri base = parse(local.base_origin); base && same_origin(uri, base)) return true;
  return std::any_of(local.own_schemes.begin(), local.own_schemes.end(),
                     [&](const std::string& own) { return same_ascii_nocase(scheme, own); });
}

// Compares case-sensitively, so the scheme must already be in lower case, as origin_of() passes
// it.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  Uri uri = parse(url);
  if (!uri || !uri.host || uri.host->empty()) return std::nullopt;
  auto lower = [](std::string text) {
    for (char& c : text) c = g_ascii_tolower(c);
    return text;
  };
  const std::string scheme = lower(g_uri_get_scheme(uri.get()));
  std::string host = lower(*uri.host);
  // Only an IPv6 host holds a colon here, and it needs its brackets back before a port can follow.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string out = scheme + "://" + host;
  const int port = g_uri_get_port(uri.get());
  if (port != -1 && port != default_port(scheme)) out += ":" + std::to_string(port);
  return out;
}

std::string serialized_origin(std::string_view url) { return origin_of(url).value_or("null"); }

CallOrigin classify_origin(std::optional<std::string_view> header, const LocalOrigins& local) {
  if (!header) return CallOrigin{.local = false, .url = {}};
  if (Uri uri = parse(*header); uri && is_local(uri, local)) {
    return CallOrigin{.local = true, .url = {}};
  }
  return CallOrigin{.local = false, .url = std::string(*header)};
}

std::string caller_url(std::string_view origin, std::string_view url) {
  Uri engine = parse(origin);
  if (!engine || !engine.host) return "null";
  // Trailing slashes go because the path appended below starts with its own.
  std::string joined(origin);
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  Uri page = parse(url);
  const char* path = page ? g_uri_get_path(page.get()) : nullptr;
  // Only the path is taken from the page, so `/chat.html?x=1#y` adds `/chat.html`. An address of
  // the bare origin has an empty path and ends in a single "/".
  if (!page || !same_origin(page, engine) || path == nullptr || *path != '/') return joined + "/";
  return joined + path;
}

CallOrigin classify_caller(std::string_view origin, std::string_view url,
                           const LocalOrigins& local) {
  CallOrigin result = classify_origin(origin, local);
  if (!result.local) result.url = caller_url(origin, url);
  return result;
}

}  // namespace pane
