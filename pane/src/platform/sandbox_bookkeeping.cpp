/*
 * Reads the owning process id out of folder names and deletes the folders whose owner is gone or
 * is the caller. A name must parse, its owner must qualify, and the entry must be a real directory
 * of the effective user before its tree is removed. The liveness test is passed in, with
 * process_exists as the real one.
 */
#include "platform/sandbox_bookkeeping.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

namespace pane::detail {
namespace {

constexpr std::string_view kPrefix = "webkit-";

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Needed before from_chars, which would accept a leading minus sign.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<pid_t> bookkeeping_owner(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(0, dash)) ||
      !all_digits(name.substr(dash + 1)))
    return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  // Too many digits give a range error here, and 0 is refused because kill would take it as the
  // caller's process group.
  if (error != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

int remove_bookkeeping(const std::string& folder, pid_t own, bool (*alive)(pid_t)) {
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::optional<pid_t> owner = bookkeeping_owner(entry->d_name);
    // Parsed owners are above zero, so an `own` of -1 matches none.
    if (!owner || (*owner != own && alive(*owner))) continue;
    std::string path = folder + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    ::nftw(path.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    ++removed;
  }
  dir.reset();
  ::rmdir(folder.c_str());  // only when empty
  return removed;
}

// Signal 0 delivers nothing; EPERM means the process exists but belongs to someone else.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace pane::detail
