#include "chat/downloads.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdint>

namespace pane {
namespace {

constexpr std::size_t kMaxName = 255;

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Splits "name.ext" at the last dot that is not the first character.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string clean_file_name(std::string_view suggested) {
  // Only the last path component: a server or page cannot name another folder.
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    name.push_back(c);
  }
  // No hidden files and no names the shell or file managers trip over.
  auto first = name.find_first_not_of(" .");
  name.erase(0, first == std::string::npos ? name.size() : first);
  auto last = name.find_last_not_of(" .");
  name.erase(last == std::string::npos ? 0 : last + 1);
  if (name.empty()) return "download";
  if (name.size() > kMaxName) {
    auto [stem, ext] = split_extension(name);
    if (ext.size() > 32) ext = {};
    name = cut_utf8(stem, kMaxName - ext.size()) + std::string(ext);
  }
  return name;
}

std::string numbered_name(std::string_view name, int n) {
  auto [stem, ext] = split_extension(name);
  // "archive.tar.gz" keeps its double extension.
  if (stem.ends_with(".tar")) {
    ext = name.substr(stem.size() - 4);
    stem = stem.substr(0, stem.size() - 4);
  }
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

std::string partial_template(std::string_view final_name) {
  return "." + cut_utf8(final_name, kMaxName - 13) + ".XXXXXX.part";
}

bool received_all(std::int64_t announced, std::uint64_t received, bool encoded) {
  if (announced <= 0 || encoded) return true;
  return received >= static_cast<std::uint64_t>(announced);
}

std::string progress_text(std::string_view name, std::uint64_t received, std::int64_t announced) {
  auto size = [](std::uint64_t bytes) {
    char* text = g_format_size(bytes);
    std::string out = text;
    g_free(text);
    return out;
  };
  std::string line = std::string(name) + " \u2014 " + size(received);
  if (announced > 0) line += " of " + size(static_cast<std::uint64_t>(announced));
  return line;
}

std::optional<int> progress_tenths(std::uint64_t received, std::int64_t announced) {
  if (announced <= 0) return std::nullopt;
  auto total = static_cast<std::uint64_t>(announced);
  if (received >= total) return 10;
  // Scaled down together, so that ten times the count fits.
  while (received > UINT64_MAX / 10) {
    received >>= 4;
    total >>= 4;
  }
  return static_cast<int>(received * 10 / total);
}

std::optional<std::string> place_download(const std::string& partial, const std::string& path,
                                          bool replace_confirmed) {
  if (replace_confirmed) {
    if (rename(partial.c_str(), path.c_str()) != 0) return std::nullopt;
    return path;
  }
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? path : folder + "/" + numbered_name(name, n);
    // A hard link never replaces anything; the partial name goes once the link is there.
    if (link(partial.c_str(), candidate.c_str()) == 0) {
      unlink(partial.c_str());
      return candidate;
    }
    if (errno != EEXIST) {
      // File systems without hard links: check, then move.
      if (errno == EPERM || errno == ENOTSUP || errno == EMLINK) {
        if (exists(candidate)) continue;
        if (rename(partial.c_str(), candidate.c_str()) == 0) return candidate;
      }
      return std::nullopt;
    }
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace pane
