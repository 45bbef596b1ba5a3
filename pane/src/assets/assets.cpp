/*
 * Finds embedded files by path, expands their Brotli-compressed bytes on request, and lists the
 * content hashes that apply to a page. Each read looks the entry up and runs the decoder afresh
 * with state local to the call, so nothing is cached and the table is not changed. An unknown path
 * and a corrupt stream both end as an empty optional, so a path can be present and still yield no
 * content.
 */
#include "pane/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace pane {
namespace {

constexpr std::size_t kBufferSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Streams the compressed bytes through one fixed input and one fixed output buffer, so memory
// beyond the result stays bounded whatever the asset's size. Anything but one complete stream
// with nothing after it counts as corrupt.
std::optional<std::vector<std::uint8_t>> expand(std::span<const std::uint8_t> compressed) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> result;
  // A starting capacity, not a limit; the vector grows as chunks are appended.
  result.reserve(compressed.size());
  std::array<std::uint8_t, kBufferSize> in{};
  std::array<std::uint8_t, kBufferSize> out{};
  std::size_t consumed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in.data();

  for (;;) {
    // Refill only when the decoder has used up the buffer, since unread input must stay where
    // next_in points. 5000 compressed bytes arrive as 4096 and then 904.
    if (avail_in == 0 && consumed < compressed.size()) {
      std::size_t n = std::min(in.size(), compressed.size() - consumed);
      std::memcpy(in.data(), compressed.data() + consumed, n);
      consumed += n;
      avail_in = n;
      next_in = in.data();
    }
    std::size_t avail_out = out.size();
    std::uint8_t* next_out = out.data();
    BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    result.insert(result.end(), out.data(), next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Input left in the buffer, or not yet copied into it, lies beyond the end of the stream.
        if (avail_in != 0 || consumed != compressed.size()) return std::nullopt;
        return result;
      // Go round again with an emptied output buffer; pending input is kept.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == compressed.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

// Scans in order, so the first of two equal paths wins; the result points into the table's
// entries.
const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [path](const AssetEntry& e) { return e.path == path; });
  return it == entries_.end() ? nullptr : &*it;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return expand(entry->compressed);
}

bool AssetTable::contains(std::string_view path) const { return find(path) != nullptr; }

std::vector<std::string> AssetTable::csp_hashes(std::string_view html_path) const {
  std::vector<std::string> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const InlineHashes& page : inline_hashes_) {
    if (page.html_path != html_path) continue;
    hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace pane
