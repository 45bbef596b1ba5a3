#pragma once

// Turns a PNG into raw RGBA rows and into a C++ source that holds them as a window icon.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pane::icon_gen {

struct IconError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Non-premultiplied RGBA rows, top to bottom, 4 bytes per pixel.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A window icon larger than this on either side is a mistake, not an icon.
inline constexpr std::uint32_t kMaxSide = 1024;

// Decodes PNG data; images without alpha become opaque. Throws IconError saying why.
Pixels decode_png(std::span<const std::uint8_t> png);
Pixels read_png_file(const std::string& path);

// "a::b::name" split into its namespaces and the function name.
struct QualifiedName {
  std::vector<std::string> scopes;
  std::string name;
};
// Throws IconError unless every part is a plain C++ identifier.
QualifiedName parse_function_name(std::string_view text);

// A translation unit defining `const pane::WindowIcon& <name>()` over a static array, so the
// running program refers to the pixels without copying them. `origin` is named in a comment.
std::string emit_source(const Pixels& pixels, const QualifiedName& function,
                        std::string_view origin);

}  // namespace pane::icon_gen
