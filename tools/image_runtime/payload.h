/* The squashfs payload of an image: mounted through FUSE, or extracted. */
#ifndef VORIX_PAYLOAD_H
#define VORIX_PAYLOAD_H

#include <stdint.h>

struct payload_mount;

/* Opens the payload at `offset` of `image` and mounts it read-only on
 * `mountpoint`. Returns NULL, with a reason in `why`, when that fails; FUSE's
 * own complaints are kept off standard error so the caller can say it once. */
struct payload_mount* payload_mount(const char* image, uint64_t offset, const char* mountpoint,
                                    char* why, unsigned why_size);

/* Answers requests until `stop_fd` becomes readable or the mount goes away. */
void payload_serve(struct payload_mount* mount, int stop_fd);

void payload_unmount(struct payload_mount* mount);

/* Whether the payload opens at all (a bare runtime has none). */
int payload_check(const char* image, uint64_t offset, char* why, unsigned why_size);

/* Extracts the entries whose path matches `pattern` (all when NULL) into
 * `dest`, printing each path when `verbose`. Returns 0 on success. */
int payload_extract(const char* image, uint64_t offset, const char* dest, const char* pattern,
                    int verbose);

#endif
