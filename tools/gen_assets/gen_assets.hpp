#pragma once

// Turns a folder of web content into a C++ source holding a compressed asset table.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gen_assets {

// Stands for the chat page address in the content; replaced at build time.
inline constexpr std::string_view kChatUrlPlaceholder = "@VORIX_CHAT_URL@";

struct SourceFile {
  std::string asset_path;  // "/assets/logo.svg"
  std::vector<std::uint8_t> bytes;
};

// Every regular file below `dir`, sorted by asset path. Throws std::runtime_error.
std::vector<SourceFile> read_folder(const std::filesystem::path& dir);

// Throws std::runtime_error unless `url` is an absolute http(s) address with a host that can
// stand unescaped in an HTML attribute and a script string.
void check_chat_url(std::string_view url);

// Replaces every placeholder; with no address given, a placeholder is an error.
void substitute_chat_url(SourceFile& file, std::string_view chat_url);

// Brotli at its best quality.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> bytes);

// A content-security hash source: 'sha256-<standard base64 with padding>'.
std::string hash_source(std::span<const std::uint8_t> bytes);

bool is_script(std::string_view asset_path);

// A C++ string literal for arbitrary bytes.
std::string cpp_string_literal(std::string_view bytes);

// The whole generated source: defines `const pane::AssetTable& <function>()`.
std::string render_table(std::string_view qualified_function, std::span<const SourceFile> files);

}  // namespace gen_assets
