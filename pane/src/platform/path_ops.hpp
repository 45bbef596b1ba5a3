#pragma once

// Slash-separated path arithmetic as pages know it from the usual JavaScript path helpers:
// purely textual, no filesystem access, '/' the only separator.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pane::path {

// The last segment, trailing slashes ignored; `ext` is cut off its end when it matches and
// is not the whole segment.
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
// Everything before the last segment: "." for a bare name, "/" for the root.
std::string dirname(std::string_view path);
// The last segment's text from its last dot, or "" when it has none (leading dots don't count).
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// The non-empty parts joined with '/' and normalized; "." when nothing is left.
std::string join(std::span<const std::string> parts);
// Collapses repeated slashes, "." and ".." segments; keeps a trailing slash.
std::string normalize(std::string_view path);
// Right to left until a part is absolute, else on top of `cwd`; normalized, with no trailing
// slash.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);

}  // namespace pane::path
