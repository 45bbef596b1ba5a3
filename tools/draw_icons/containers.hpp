#pragma once

// Icon containers that carry PNG images as their entries.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace draw_icons {

using Bytes = std::vector<std::uint8_t>;

struct IcoEntry {
  std::uint32_t size = 0;  // square, 1 to 256
  Bytes png;
};

struct IcnsEntry {
  std::array<char, 4> type{};  // e.g. "ic07"
  Bytes png;
};

// A Windows icon file whose images are stored as PNG. Throws std::invalid_argument on a size
// the format cannot state.
Bytes write_ico(std::span<const IcoEntry> entries);

// An Apple icon file whose elements are PNG images.
Bytes write_icns(std::span<const IcnsEntry> entries);

}  // namespace draw_icons
