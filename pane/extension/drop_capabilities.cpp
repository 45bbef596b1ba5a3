#include "drop_capabilities.hpp"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace pane::extension {
namespace {

struct Sets {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool read_sets(Sets& sets) { return ::syscall(SYS_capget, &sets.header, sets.data) == 0; }

bool holds_any(const Sets& sets) {
  for (const auto& d : sets.data)
    if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0) return true;
  return false;
}

int last_capability() {
  int last = CAP_LAST_CAP;
  std::ifstream("/proc/sys/kernel/cap_last_cap") >> last;
  return last;
}

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> drop_capabilities() {
  Sets sets;
  if (!read_sets(sets)) return failed("capget");
  // Without any, the bounding set only matters to programs that gain some on exec, which the
  // sandbox's no-new-privileges rule already stops.
  if (!holds_any(sets)) return std::nullopt;
  // The bounding set first, while CAP_SETPCAP is still held: a later exec of a root program
  // would take its capabilities back from it.
  for (int cap = 0; cap <= last_capability(); ++cap)
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
      return failed("dropping the bounding set");
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  Sets none;
  if (::syscall(SYS_capset, &none.header, none.data) != 0) return failed("capset");
  if (!read_sets(sets) || holds_any(sets)) return std::string("capabilities remain after capset");
  return std::nullopt;
}

}  // namespace pane::extension
