#pragma once

// The product's word mark: green "Vorix" on a black band across a transparent square.

#include <cstdint>
#include <vector>

namespace draw_icons {

struct Band {
  int first_row = 0;  // inclusive
  int last_row = 0;   // inclusive
};

// The band of the small icons (rows 7 to 24 of 32), scaled to `size`.
Band scaled_band(int size);

// A PNG (8-bit RGBA, not interlaced) of the mark on a `size` x `size` square.
std::vector<std::uint8_t> draw_mark_png(int size, Band band);

// The mark of `png` at half its size, each pixel the average of four: for the sizes too small
// for the pixel letters themselves.
std::vector<std::uint8_t> halved_png(const std::vector<std::uint8_t>& png);

}  // namespace draw_icons
