/*
 * Packs PNG images, byte for byte as given, into ICO and ICNS containers held in memory. Both
 * writers append fields through the small integer helpers, little-endian for ICO and big-endian
 * for ICNS. Lengths and offsets pass through one range check before they are narrowed to 32 bits.
 * The PNG data itself is not parsed, so an entry's stated size or type has to match its image
 * already.
 */
#include "containers.hpp"

#include <limits>
#include <stdexcept>
#include <string>

namespace draw_icons {
namespace {

void put_le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

// Low half first: 0x12345678 comes out as 78 56 34 12.
void put_le32(Bytes& out, std::uint32_t v) {
  put_le16(out, v & 0xffff);
  put_le16(out, v >> 16);
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t checked_u32(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument("icon container larger than 4 GiB");
  return static_cast<std::uint32_t>(n);
}

}  // namespace

Bytes write_ico(std::span<const IcoEntry> entries) {
  if (entries.empty() || entries.size() > 0xffff)
    throw std::invalid_argument("an ICO file holds 1 to 65535 images");
  constexpr std::size_t kHeader = 6, kDirEntry = 16;
  Bytes out;
  put_le16(out, 0);  // reserved
  put_le16(out, 1);  // type: icon
  put_le16(out, static_cast<std::uint32_t>(entries.size()));
  // Image data starts after the whole directory: with three images the first offset is 6 + 3 * 16
  // = 54.
  std::size_t offset = kHeader + kDirEntry * entries.size();
  for (const IcoEntry& e : entries) {
    if (e.size < 1 || e.size > 256)
      throw std::invalid_argument("ICO image size " + std::to_string(e.size) + " not in 1..256");
    // 256 is written as 0.
    const auto side = static_cast<std::uint8_t>(e.size == 256 ? 0 : e.size);
    out.push_back(side);  // width
    out.push_back(side);  // height
    out.push_back(0);     // palette size: none
    out.push_back(0);     // reserved
    put_le16(out, 1);     // colour planes
    put_le16(out, 32);    // bits per pixel
    put_le32(out, checked_u32(e.png.size()));
    put_le32(out, checked_u32(offset));
    offset += e.png.size();
  }
  // Must follow the same order as the directory loop, whose offsets were summed in that order.
  for (const IcoEntry& e : entries) out.insert(out.end(), e.png.begin(), e.png.end());
  return out;
}

Bytes write_icns(std::span<const IcnsEntry> entries) {
  if (entries.empty()) throw std::invalid_argument("an ICNS file needs at least one element");
  // The file length counts its own 8-byte header, and 8 more bytes of type and length for each
  // element.
  std::size_t total = 8;
  for (const IcnsEntry& e : entries) total += 8 + e.png.size();
  Bytes out;
  out.insert(out.end(), {'i', 'c', 'n', 's'});
  put_be32(out, checked_u32(total));
  for (const IcnsEntry& e : entries) {
    out.insert(out.end(), e.type.begin(), e.type.end());
    put_be32(out, checked_u32(8 + e.png.size()));  // the length counts the element's header
    out.insert(out.end(), e.png.begin(), e.png.end());
  }
  return out;
}

}  // namespace draw_icons
