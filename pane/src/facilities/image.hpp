#pragma once

// `image`: pictures that pages make or load, kept as resources of raw RGBA pixels.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "facilities/resources.hpp"
#include "pane/facility.hpp"

namespace pane::detail {

// Rows top to bottom, 4 bytes per pixel (red, green, blue, alpha), not premultiplied.
struct ImageResource : Resource {
  static constexpr std::string_view kKind = "Image";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;

  std::string_view kind() const override { return kKind; }
};

// Decoded images larger than this are refused, so a small file cannot make the shell
// allocate gigabytes.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;
// Image files larger than this are not read.
inline constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{64} << 20;

// Checks sizes against the pixel data; throws std::invalid_argument with the page's text.
ImageResource make_image(std::uint32_t width, std::uint32_t height, Bytes rgba);

// Decodes PNG, JPEG or ICO data through the toolkit's loaders; other formats are refused
// before any loader sees them. Throws std::runtime_error with the page's text.
ImageResource decode_image(std::span<const std::uint8_t> data);

// Reads and decodes an image file; only regular files are read.
ImageResource load_image_file(const std::string& path);

// The image of resource `rid`; throws ResourceError.
std::shared_ptr<ImageResource> image_resource(AppContext& app, ResourceId rid);

std::unique_ptr<Facility> make_image_facility();

}  // namespace pane::detail
