#pragma once

// Test-only: from this call on, the process cannot start threads (the kernel answers EAGAIN,
// as it does when a user's thread limit is reached). Works as root, where rlimits do not.

#include <linux/sched.h>
#include <seccomp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pane::testing {

inline void refuse_new_threads() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  bool ok = ctx != nullptr;
  // clone3 takes its flags in memory the filter cannot see, so it is refused whole; the C
  // library then reports the failure instead of falling back to clone.
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EAGAIN), SCMP_SYS(clone3), 0) == 0;
  ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EAGAIN), SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0;
  ok = ok && seccomp_load(ctx) == 0;
  if (ctx != nullptr) seccomp_release(ctx);
  if (!ok) {
    std::fputs("refuse_new_threads: the seccomp filter could not be loaded\n", stderr);
    std::abort();
  }
}

}  // namespace pane::testing
