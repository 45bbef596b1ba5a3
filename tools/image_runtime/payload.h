/* The squashfs payload of an image: mounted through FUSE, or extracted. */
#ifndef VORIX_PAYLOAD_H
#define VORIX_PAYLOAD_H

#include <signal.h>
#include <stdint.h>
#include <time.h>

/* payload_extract's answer when `cancel` was set before it finished. */
#define PAYLOAD_CANCELLED (-2)

struct payload_mount;

/* Opens the payload at `offset` of `image` and mounts it read-only on
 * `mountpoint`. Returns NULL, with a reason in `why`, when that fails; FUSE's
 * own complaints are kept off standard error so the caller can say it once. */
struct payload_mount* payload_mount(const char* image, uint64_t offset, const char* mountpoint,
                                    char* why, unsigned why_size);

/* Answers requests. Each time `wake_fd` becomes readable it is drained and `should_stop`
 * asked whether to end; then 0 is returned. Returns -1, with a reason in `why`, when the
 * mount cannot be served any more. */
int payload_serve(struct payload_mount* mount, int wake_fd, int (*should_stop)(void*),
                  void* context, char* why, unsigned why_size);

/* The FUSE device of the mount: a child must not hold it, or the mount outlives us. */
int payload_mount_fd(const struct payload_mount* mount);

void payload_unmount(struct payload_mount* mount);

/* Whether the payload opens at all (a bare runtime has none). */
int payload_check(const char* image, uint64_t offset, char* why, unsigned why_size);

/* Extracts the entries whose path matches `pattern` (all when NULL) into
 * `dest`, printing each path when `verbose`. Returns 0 on success, PAYLOAD_CANCELLED when
 * `cancel` (if given) became non-zero, -1 on failure. */
int payload_extract(const char* image, uint64_t offset, const char* dest, const char* pattern,
                    int verbose, const volatile sig_atomic_t* cancel);

/* Whether `dest` holds exactly what the payload holds (kind, mode and size of every entry, owned
 * by us) and nothing of it changed after `written_by`. A reason goes to `why` when not. */
int payload_tree_matches(const char* image, uint64_t offset, const char* dest,
                         const struct timespec* written_by, char* why, unsigned why_size);

#endif
