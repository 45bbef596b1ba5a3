#pragma once

// Test support: asset tables built at run time from literal content.

#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pane/assets.hpp"

namespace pane::fixture {

inline std::vector<std::uint8_t> brotli(std::string_view text, int quality = BROTLI_MAX_QUALITY) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// Owns every byte its tables point at; neither copied nor moved, so the views stay valid.
class FixtureTable {
 public:
  struct File {
    std::string path;
    std::string content;
  };

  FixtureTable(std::initializer_list<File> files = {}) {
    for (const File& f : files) add(f.path, brotli(f.content));
  }
  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  // An entry with these bytes as its stored stream, valid or not.
  FixtureTable& raw(std::string path, std::vector<std::uint8_t> compressed) {
    add(std::move(path), std::move(compressed));
    return *this;
  }
  FixtureTable& script_hash(std::string hash) {
    hash_views_.push_back(hash_texts_.emplace_back(std::move(hash)));
    return *this;
  }

  AssetTable table() const { return AssetTable(entries_, hash_views_); }

 private:
  void add(std::string path, std::vector<std::uint8_t> compressed) {
    const std::string& p = paths_.emplace_back(std::move(path));
    const std::vector<std::uint8_t>& d = data_.emplace_back(std::move(compressed));
    entries_.push_back(AssetEntry{p, d});
  }

  std::deque<std::string> paths_;
  std::deque<std::vector<std::uint8_t>> data_;
  std::deque<std::string> hash_texts_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> hash_views_;
};

}  // namespace pane::fixture
