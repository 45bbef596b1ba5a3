#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pane::detail {

// Z85 text of bytes whose count is a multiple of four.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// A fresh per-run call key: 16 bytes from the OS random source as 20 Z85 characters.
std::string make_call_key();

// Compares without an early exit, so timing does not tell how much of a key was right.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace pane::detail
