#include "gen_assets.hpp"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace gen_assets {
namespace fs = std::filesystem;
namespace {

std::vector<std::uint8_t> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("error while reading " + file.string());
  return bytes;
}

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

// Characters that would end an HTML attribute or a script string, start a character
// reference, or need escaping in either place.
constexpr std::string_view kUnsafeUrlCharacters = "\"'<>\\`&{}|^";

// Identifiers joined by `::`, with nothing before the first or after the last.
bool is_qualified_name(std::string_view name) {
  auto is_start = [](char c) { return g_ascii_isalpha(c) || c == '_'; };
  auto is_rest = [](char c) { return g_ascii_isalnum(c) || c == '_'; };
  for (;;) {
    std::size_t end = name.find("::");
    std::string_view part = name.substr(0, end);
    if (part.empty() || !is_start(part.front()) ||
        !std::all_of(part.begin() + 1, part.end(), is_rest))
      return false;
    if (end == std::string_view::npos) return true;
    name.remove_prefix(end + 2);
  }
}

}  // namespace

std::vector<SourceFile> read_folder(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw std::runtime_error("web content folder " + dir.string() + " is not a directory");
  std::vector<SourceFile> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string relative = fs::relative(it->path(), dir).generic_string();
    files.push_back(SourceFile{"/" + relative, read_file(it->path())});
  }
  if (ec) throw std::runtime_error("cannot list " + dir.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.asset_path < b.asset_path; });
  return files;
}

void check_chat_url(std::string_view url) {
  auto reject = [url](const std::string& why) {
    throw std::runtime_error("chat page address \"" + std::string(url) + "\" " + why);
  };
  if (url.empty()) reject("is empty");
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) reject("contains a space, control or non-ASCII character");
    if (kUnsafeUrlCharacters.find(c) != std::string_view::npos)
      reject(std::string("contains the character ") + c);
  }
  std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    reject("is not a URL: " + message);
  }
  std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool has_host = host != nullptr && *host != '\0';
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "https") reject("is not an http or https address");
  if (!has_host) reject("names no host");
}

void substitute_chat_url(SourceFile& file, std::string_view chat_url) {
  std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  if (text.find(kChatUrlPlaceholder) == std::string_view::npos) return;
  if (chat_url.empty())
    throw std::runtime_error(file.asset_path + " uses " + std::string(kChatUrlPlaceholder) +
                             " but no chat page address was given");
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(kChatUrlPlaceholder, from)) != std::string_view::npos;
       from = at + kChatUrlPlaceholder.size()) {
    out.append(text.substr(from, at - from));
    out.append(chat_url);
  }
  out.append(text.substr(from));
  file.bytes.assign(out.begin(), out.end());
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> bytes) {
  std::size_t bound = BrotliEncoderMaxCompressedSize(bytes.size());
  if (bound == 0) bound = bytes.size() + 1024;  // only for sizes beyond the bound's range
  std::vector<std::uint8_t> out(bound);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                             bytes.size(), bytes.data(), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string hash_source(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  g_checksum_update(sum.get(), bytes.data(), static_cast<gssize>(bytes.size()));
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(sum.get(), digest.data(), &length);
  std::unique_ptr<char, GFreeDeleter> base64(g_base64_encode(digest.data(), length));
  return "'sha256-" + std::string(base64.get()) + "'";
}

bool is_script(std::string_view asset_path) {
  return asset_path.ends_with(".js") || asset_path.ends_with(".mjs");
}

std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F || c == '?') {
      // Always three octal digits, so a following digit cannot join the escape.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string render_table(std::string_view qualified_function, std::span<const SourceFile> files) {
  std::string function(qualified_function);
  if (!is_qualified_name(function))
    throw std::runtime_error("\"" + function + "\" is not a qualified C++ function name");
  std::string ns, name = function;
  if (auto pos = function.rfind("::"); pos != std::string::npos) {
    ns = function.substr(0, pos);
    name = function.substr(pos + 2);
  }

  std::ostringstream out;
  out << "// Generated by gen_assets; do not edit.\n"
         "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
         "#include \"pane/assets.hpp\"\n\nnamespace {\n\n";

  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<std::uint8_t> packed = compress(files[i].bytes);
    out << "// " << files[i].bytes.size() << " bytes expanded\n"
        << "constexpr std::uint8_t kAsset" << i << "[] = {";
    for (std::size_t b = 0; b < packed.size(); ++b) {
      if (b % 16 == 0) out << "\n   ";
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02x,", packed[b]);
      out << hex;
    }
    out << "\n};\n";
    if (is_script(files[i].asset_path)) hashes.push_back(hash_source(files[i].bytes));
  }

  if (files.empty()) {
    out << "constexpr std::span<const pane::AssetEntry> kEntries{};\n";
  } else {
    out << "constexpr pane::AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
      out << "    {std::string_view(" << cpp_string_literal(files[i].asset_path) << ", "
          << files[i].asset_path.size() << "), kAsset" << i << "},\n";
    out << "};\n";
  }
  if (hashes.empty()) {
    out << "constexpr std::span<const std::string_view> kScriptHashes{};\n";
  } else {
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const std::string& h : hashes) out << "    " << cpp_string_literal(h) << ",\n";
    out << "};\n";
  }
  // Inline scripts and styles are not hashed: the table of them stays empty.
  out << "constexpr pane::AssetTable kTable(kEntries, kScriptHashes, {});\n\n"
         "}  // namespace\n\n";

  if (!ns.empty()) out << "namespace " << ns << " {\n\n";
  out << "const pane::AssetTable& " << name << "() { return kTable; }\n";
  if (!ns.empty()) out << "\n}  // namespace " << ns << "\n";
  return out.str();
}

}  // namespace gen_assets
