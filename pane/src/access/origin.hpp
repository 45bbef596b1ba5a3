#pragma once

// Origins: the shell's own scheme and its one origin, the origin of a page address, and who a
// call comes from, judged from the origin the engine reports for the calling frame. Hosts are
// compared as written, never percent-decoded: the engine reports a host of the own scheme as
// the page spelled it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane/access.hpp"

namespace pane {

namespace detail {

// The scheme the shell answers its own pages on, and its one host.
inline constexpr std::string_view kAssetScheme = "pane";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetSchemeOrigin = "pane://localhost";
static_assert(kAssetSchemeOrigin.substr(0, kAssetScheme.size()) == kAssetScheme &&
              kAssetSchemeOrigin.substr(kAssetScheme.size(), 3) == "://" &&
              kAssetSchemeOrigin.substr(kAssetScheme.size() + 3) == kAssetHost);

}  // namespace detail

// Which origins count as the application's own pages.
struct LocalOrigins {
  std::string asset_scheme = std::string(detail::kAssetScheme);
  std::string asset_host = std::string(detail::kAssetHost);
  // The origin of the application's base URL; unparsable text admits nothing.
  std::string base_origin = std::string(detail::kAssetSchemeOrigin);
  // Further schemes the application registered for content of its own.
  std::vector<std::string> own_schemes;
};

// Classifies the calling frame's origin (the engine-set `Origin` header value, or nothing when
// the request had none). Only a plain origin counts as local: scheme and host as configured,
// no port, no user info, path empty or "/", no query or fragment; or the base origin's scheme,
// host and port; or one of `own_schemes`. Anything else (missing, "null", unparsable, or any
// other origin) is remote and carries the text as its URL.
CallOrigin classify_origin(std::optional<std::string_view> header, const LocalOrigins& local = {});

// The calling page's URL as grants see it: the frame's origin as the engine serialises it,
// joined with the path of the frame's URL when that URL has the same origin (a page moves
// within its origin as it likes, so the path is the page's own). Documents whose URL does not
// carry their origin (about:blank, srcdoc, data:) and opaque origins get "/" and "null".
std::string caller_url(std::string_view origin, std::string_view url);

// Classifies a caller from the engine's view of its frame: local by origin as above, and when
// remote carrying caller_url().
CallOrigin classify_caller(std::string_view origin, std::string_view url,
                           const LocalOrigins& local = {});

// The origin of a page address as "scheme://host[:port]", scheme and host in lower case and a
// scheme's default port left out; nothing for an address without a host (data:, about:,
// file:, unparsable text).
std::optional<std::string> origin_of(std::string_view url);

// The origin as a response header or a page names it: origin_of(), or "null" without one.
std::string serialized_origin(std::string_view url);

}  // namespace pane
