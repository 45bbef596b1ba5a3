#include "platform/private_data.hpp"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pane::detail {
namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

// Narrows an entry to `mode` through a descriptor, so a link put in its place is not followed.
void tighten(const std::string& path, int flags, mode_t mode) {
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) != mode)
    fchmod(fd, mode);
  close(fd);
}

}  // namespace

std::optional<std::string> secure_data_directory(const std::string& directory,
                                                 const std::string& cookie_file) {
  if (directory.empty()) return std::nullopt;
  // Parents the user lacks are made private too, as the base-directory rules ask.
  if (g_mkdir_with_parents(directory.c_str(), kDirectoryMode) != 0)
    return "cannot create " + directory + ": " + std::strerror(errno);
  tighten(directory, O_RDONLY | O_DIRECTORY, kDirectoryMode);
  if (cookie_file.empty()) return std::nullopt;
  // Made here so the engine's first write lands in a private file, not a fresh 0644 one.
  const int fd = open(cookie_file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return "cannot write " + cookie_file + ": " + std::strerror(errno);
  close(fd);
  tighten(cookie_file, O_RDONLY, kFileMode);
  return std::nullopt;
}

}  // namespace pane::detail
