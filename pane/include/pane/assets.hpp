#pragma once

// The built-in web content: Brotli-compressed files keyed by asset path.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pane {

struct AssetEntry {
  std::string_view path;                     // "/index.html"
  std::span<const std::uint8_t> compressed;  // Brotli stream
};

struct InlineHashes {
  std::string_view html_path;
  std::span<const std::string_view> hashes;
};

class AssetTable {
 public:
  AssetTable() = default;
  constexpr AssetTable(std::span<const AssetEntry> entries,
                       std::span<const std::string_view> script_hashes,
                       std::span<const InlineHashes> inline_hashes = {})
      : entries_(entries), script_hashes_(script_hashes), inline_hashes_(inline_hashes) {}

  // The expanded bytes of an asset; nothing when the path is not a key or does not expand.
  // Paths compare byte for byte. Each call expands anew.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  // Whether the path is a key, whatever its content.
  bool contains(std::string_view path) const;
  // The hash sources a content security policy for this page would list: the script hashes,
  // then the page's own inline hashes.
  std::vector<std::string> csp_hashes(std::string_view html_path) const;

  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }
  std::span<const InlineHashes> inline_hashes() const { return inline_hashes_; }

 private:
  const AssetEntry* find(std::string_view path) const;

  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
  std::span<const InlineHashes> inline_hashes_;
};

}  // namespace pane
