/* The per-user copy of an image's bundle, kept between starts in the user's state folder
 * ($XDG_STATE_HOME, else ~/.local/state, then pane-images/<key of the image's build>), where
 * the engine's web sandbox cannot write. */
#ifndef VORIX_BUNDLE_CACHE_H
#define VORIX_BUNDLE_CACHE_H

#include <signal.h>
#include <stdint.h>

/* Finds the copy of this build of `image`, checks it against the image, or makes it read-only
 * (under a temporary name, moved into place when complete), and removes copies of earlier builds of
 * the same image file that no program runs from. On success returns 0, the copy's bundle
 * folder in `appdir` and, in `in_use_fd`, a descriptor to be inherited by the program that
 * runs from it, which keeps the copy from being removed meanwhile. Returns -1 with a reason in
 * `why` when the copy cannot be used or written; PAYLOAD_CANCELLED when `cancel` was set. */
int bundle_cache_prepare(const char* image, uint64_t offset, const volatile sig_atomic_t* cancel,
                         char** appdir, int* in_use_fd, char* why, unsigned why_size);

#endif
