#include "platform/path_ops.hpp"

#include <vector>

namespace pane::path {
namespace {

// The segments left after dropping empty ones and ".", and letting each ".." cancel the name
// before it. A ".." with nothing to cancel stays in a relative path and vanishes at the root.
std::string normalize_segments(std::string_view path, bool allow_above_root) {
  std::vector<std::string_view> kept;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (allow_above_root) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string out;
  for (std::string_view segment : kept) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// [begin, end) of the last segment, trailing slashes excluded; begin == end when there is none.
std::pair<std::size_t, std::size_t> last_segment(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  std::size_t begin = end;
  while (begin > 0 && path[begin - 1] != '/') --begin;
  return {begin, end};
}

}  // namespace

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  // The whole path being the extension leaves nothing, unlike a segment equal to it.
  if (ext && !ext->empty() && *ext == path) return "";
  auto [begin, end] = last_segment(path);
  std::string_view name = path.substr(begin, end - begin);
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.remove_suffix(ext->size());
  }
  return std::string(name);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  // The slash that ends the dirname: the last one before the last segment, looking from the
  // second character so a leading slash stays the root.
  std::size_t end = 0;
  bool in_trailing_slashes = true;
  for (std::size_t i = path.size() - 1; i >= 1; --i) {
    if (path[i] == '/') {
      if (!in_trailing_slashes) {
        end = i;
        break;
      }
    } else {
      in_trailing_slashes = false;
    }
  }
  if (end == 0) return rooted ? "/" : ".";
  if (rooted && end == 1) return "//";
  return std::string(path.substr(0, end));
}

std::string extname(std::string_view path) {
  auto [begin, end] = last_segment(path);
  std::string_view name = path.substr(begin, end - begin);
  std::size_t dot = name.rfind('.');
  // No dot, a leading dot (".profile") and the segment ".." have no extension.
  if (dot == std::string_view::npos || name == "..") return "";
  if (dot == 0) return "";
  // Dots alone in front still count as a name: "..a" gives ".a", "..." gives ".".
  return std::string(name.substr(dot));
}

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string join(std::span<const std::string> parts) {
  std::string joined;
  bool any = false;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (any) joined += '/';
    joined += part;
    any = true;
  }
  if (!any) return ".";
  return normalize(joined);
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::string out = normalize_segments(path, !absolute);
  if (out.empty()) {
    if (absolute) return "/";
    return trailing ? "./" : ".";
  }
  if (trailing) out += '/';
  return absolute ? "/" + out : out;
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  for (std::size_t i = parts.size() + 1; i-- > 0 && !absolute;) {
    std::string_view part = i > 0 ? std::string_view(parts[i - 1]) : cwd;
    if (part.empty()) continue;
    resolved = std::string(part) + "/" + resolved;
    absolute = part.front() == '/';
  }
  std::string out = normalize_segments(resolved, !absolute);
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

}  // namespace pane::path
