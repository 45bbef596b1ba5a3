#pragma once

// The remote host a window's first page leads to, so that its name is looked up while the engine
// starts and the page loads, not only when the page sends the window on.

#include <optional>
#include <string>
#include <string_view>

#include "pane/assets.hpp"

namespace pane::detail {

// The address a document's refresh directive (`<meta http-equiv="refresh" content="N; url=…">`)
// names, as written; nothing when it has none.
std::optional<std::string> refresh_target(std::string_view html);

// The host name of an http or https address, in lower case; nothing for other schemes,
// unparsable text and IP literals, which need no look-up.
std::optional<std::string> host_to_resolve(std::string_view url);

// For a start address on the asset scheme, the host its page's refresh directive leads to; for
// a remote start address, its own host.
std::optional<std::string> lead_host(const AssetTable& table, std::string_view start_url);

// For a start address on the asset scheme whose page's refresh directive leads to an http or
// https address with a host, that address; nothing otherwise (a remote start address is
// connected to by its own load).
std::optional<std::string> lead_address(const AssetTable& table, std::string_view start_url);

}  // namespace pane::detail
