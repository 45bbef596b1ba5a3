#pragma once

// Answers a request on the asset scheme from the asset table. Pure: no engine types, no I/O,
// safe on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/origin.hpp"
#include "pane/assets.hpp"

namespace pane::detail {

using Header = std::pair<std::string, std::string>;

struct AssetResponse {
  int status = 200;
  std::vector<Header> headers;  // in the order they go out
  std::vector<std::uint8_t> body;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `%XY` with two hex digits becomes that byte; any other `%` stays as it is.
std::string percent_decode(std::string_view text);

// The path a request names, without its leading slash ("index.html" for the bare origin).
std::string request_path(std::string_view uri, std::string_view scheme_origin);

// A media type recognised from the leading bytes, or nothing.
std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> body);

// The media type by extension: the text after the last `.`, or the whole path without one.
std::string_view media_type_for_extension(std::string_view path);

// The media type served for this request path and body.
std::string media_type(std::string_view path, std::span<const std::uint8_t> body);

// Status, headers and body for one request.
AssetResponse answer_asset_request(const AssetTable& table, std::string_view uri,
                                   std::string_view scheme_origin, std::string_view window_origin,
                                   std::span<const Header> custom_headers);

}  // namespace pane::detail
