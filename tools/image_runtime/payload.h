/* The squashfs payload of an image: mounted through FUSE, or extracted. */
#ifndef VORIX_PAYLOAD_H
#define VORIX_PAYLOAD_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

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

/* SHA-256 digests of the payload's regular files, in the order the payload lists them. */
struct payload_digests {
  unsigned char (*digest)[32];
  size_t count, cap;
};

void payload_digests_free(struct payload_digests* digests);

/* How an extraction sets modes: as the payload has them, or read-only (write bits dropped, the
 * owner still reading and entering everything), for a copy nothing may change. */
enum payload_modes { PAYLOAD_MODES_AS_IS, PAYLOAD_MODES_READ_ONLY };

/* Extracts the entries whose path matches `pattern` (all when NULL) into
 * `dest`, printing each path when `verbose`. When `digests` is given, each regular file's
 * digest is taken from the payload's bytes as they are written. Returns 0 on success,
 * PAYLOAD_CANCELLED when `cancel` (if given) became non-zero, -1 on failure. */
int payload_extract(const char* image, uint64_t offset, const char* dest, const char* pattern,
                    int verbose, enum payload_modes modes, struct payload_digests* digests,
                    const volatile sig_atomic_t* cancel);

/* Whether `dest`, a read-only extraction, holds exactly what the payload holds: the same
 * entries and no others, each owned by us, of the same kind and mode, links with the same
 * target, files with the same bytes. The files' digests are compared with `digests` (taken
 * at extraction) when given, else with the payload's own bytes. A reason goes to `why` when
 * not. */
int payload_tree_verify(const char* image, uint64_t offset, const char* dest,
                        const struct payload_digests* digests, char* why, unsigned why_size);

#endif
