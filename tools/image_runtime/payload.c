/* squashfuse's config header asks for an older POSIX level; take it first and
 * replace it, so the rest of this file sees the full C library. */
#include <squashfuse/config.h>
#undef _POSIX_C_SOURCE
#define _GNU_SOURCE

#include "payload.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <nettle/sha2.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <squashfuse/ll.h>

/* A mounted payload. The session is created with `ll` as its user data, so the session has to be
   destroyed before `ll`. */
struct payload_mount {
  sqfs_ll* ll;
  struct fuse_session* session;
};

static const struct fuse_lowlevel_ops payload_ops = {
    .lookup = sqfs_ll_op_lookup,
    .forget = sqfs_ll_op_forget,
    .getattr = sqfs_ll_op_getattr,
    .readlink = sqfs_ll_op_readlink,
    .open = sqfs_ll_op_open,
    .read = sqfs_ll_op_read,
    .release = sqfs_ll_op_release,
    .opendir = sqfs_ll_op_opendir,
    .readdir = sqfs_ll_op_readdir,
    .releasedir = sqfs_ll_op_releasedir,
    .statfs = stfs_ll_op_statfs,
    .getxattr = sqfs_ll_op_getxattr,
    .listxattr = sqfs_ll_op_listxattr,
    .create = sqfs_ll_op_create,
};

/* The library keeps one expanded data block and three fragment blocks. The shell's processes
 * fault in pages of several large libraries at once, so with so few nearly every read expands
 * a block again that was expanded a moment before. */
enum { DATA_BLOCKS_CACHED = 64, FRAGMENT_BLOCKS_CACHED = 16 };

/* Swaps in a larger cache. The new one is built before the old one is destroyed, so a failed
   allocation leaves the cache as it was. After the struct copy the blocks belong to `cache`, and
   `bigger` must not be destroyed. */
static void enlarge_cache(sqfs_cache* cache, size_t count) {
  sqfs_cache bigger;
  if (sqfs_block_cache_init(&bigger, count) != SQFS_OK) return; /* the small one still works */
  sqfs_cache_destroy(cache);
  *cache = bigger;
}

/* For descriptors the libraries open themselves; without the flag they would be inherited by a
   program started with exec. */
static void set_cloexec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

/* Sends standard error nowhere for a while: the libraries print lines of
 * their own, and the runtime reports a failure once in its own words. */
static void quiet_stderr(int* saved) {
  /* Text still buffered has to go out before descriptor 2 is pointed elsewhere. */
  fflush(stderr);
  *saved = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
}

/* Flushes first, while descriptor 2 still leads to /dev/null, so buffered library text does not
   appear after the switch back. `saved` is the descriptor quiet_stderr stored, and it is closed
   here. */
static void restore_stderr(int saved) {
  fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
}

/* Opens the payload; the library's own complaints stay off standard error. */
static sqfs_err open_quietly(sqfs* fs, const char* image, uint64_t offset) {
  int saved;
  quiet_stderr(&saved);
  sqfs_err err = sqfs_open_image(fs, image, (size_t)offset);
  restore_stderr(saved);
  return err;
}

/* Opens the payload and closes it again at once, so a file without a readable squashfs is reported
   before a mount or an extraction is tried. Nothing is kept open on success. */
int payload_check(const char* image, uint64_t offset, char* why, unsigned why_size) {
  sqfs fs;
  sqfs_err err = open_quietly(&fs, image, offset);
  if (err != SQFS_OK) {
    snprintf(why, why_size, "no squashfs payload at offset %llu of %s", (unsigned long long)offset,
             image);
    return -1;
  }
  sqfs_fd_close(fs.fd);
  sqfs_destroy(&fs);
  return 0;
}

/* Builds the mount in steps: device check, squashfs, larger caches, FUSE session, kernel mount. On
   failure it undoes the steps already taken, puts the reason in `why` and returns NULL. On success
   the caller owns the result and gives it back to payload_unmount. */
struct payload_mount* payload_mount(const char* image, uint64_t offset, const char* mountpoint,
                                    char* why, unsigned why_size) {
  /* Tested before the library is involved, so a missing or forbidden device is reported with its
     own errno text. */
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    snprintf(why, why_size, "/dev/fuse: %s", strerror(errno));
    return NULL;
  }
  struct payload_mount* mount = calloc(1, sizeof *mount);
  if (mount == NULL) {
    snprintf(why, why_size, "out of memory");
    return NULL;
  }
  int saved;
  quiet_stderr(&saved);
  mount->ll = sqfs_ll_open(image, (size_t)offset);
  if (mount->ll == NULL) {
    restore_stderr(saved);
    snprintf(why, why_size, "no squashfs payload at offset %llu of %s", (unsigned long long)offset,
             image);
    free(mount);
    return NULL;
  }
  set_cloexec(mount->ll->fs.fd);
  enlarge_cache(&mount->ll->fs.data_cache, DATA_BLOCKS_CACHED);
  enlarge_cache(&mount->ll->fs.frag_cache, FRAGMENT_BLOCKS_CACHED);

  char* argv[] = {"image-runtime", "-o", "ro,nodev,nosuid", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, argv);
  /* The last argument is handed to the payload_ops handlers as their user data, which is how they
     reach the open squashfs. */
  mount->session = fuse_session_new(&args, &payload_ops, sizeof payload_ops, mount->ll);
  int mounted = mount->session != NULL && fuse_session_mount(mount->session, mountpoint) == 0;
  /* Parsing gave the arguments an allocated copy; the session keeps what it needs itself. */
  fuse_opt_free_args(&args);
  restore_stderr(saved);
  /* The session may be missing, or may exist without being mounted; either way `ll` goes after it,
     because the session refers to it. */
  if (!mounted) {
    snprintf(why, why_size, "cannot mount on %s", mountpoint);
    if (mount->session != NULL) fuse_session_destroy(mount->session);
    sqfs_ll_destroy(mount->ll);
    free(mount->ll);
    free(mount);
    return NULL;
  }
  set_cloexec(fuse_session_fd(mount->session));
  return mount;
}

/* Answers file requests in the calling thread until should_stop returns nonzero, which gives 0, or
   until the mount fails, which gives -1 and a reason in `why`. The mount itself stays in place in
   both cases; the caller still has to call payload_unmount. */
int payload_serve(struct payload_mount* mount, int wake_fd, int (*should_stop)(void*),
                  void* context, char* why, unsigned why_size) {
  struct fuse_buf buf = {0};
  struct pollfd fds[2] = {{.fd = fuse_session_fd(mount->session), .events = POLLIN},
                          {.fd = wake_fd, .events = POLLIN}};
  int rc = 0;
  for (;;) {
    /* Waits without a time limit, so a change that should end serving must also make wake_fd
       readable. A signal that interrupts the wait just starts the loop again. */
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      snprintf(why, why_size, "poll: %s", strerror(errno));
      rc = -1;
      break;
    }
    if (fds[1].revents != 0) {
      /* A wake-up only says that something happened; whether serving ends is the caller's
       * call (a helper child's exit must not end it). */
      char drain[64];
      /* wake_fd must be non-blocking: the loop empties the pipe and ends on the read that finds
         nothing. Emptying it before should_stop is asked means a wake-up that arrives during the
         question stays in the pipe for the next poll. */
      while (read(wake_fd, drain, sizeof drain) > 0) {
      }
      if (should_stop(context)) break;
    }
    /* Only the wake pipe was ready; receiving now could block with no request waiting. */
    if (fds[0].revents == 0) continue;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      snprintf(why, why_size, "the mount went away");
      rc = -1;
      break;
    }
    int res = fuse_session_receive_buf(mount->session, &buf);
    if (res == -EINTR || res == -EAGAIN) continue;
    if (res <= 0 || fuse_session_exited(mount->session)) {
      snprintf(why, why_size, "%s",
               res == 0 || res == -ENODEV ? "the mount went away" : strerror(-res));
      rc = -1;
      break;
    }
    fuse_session_process_buf(mount->session, &buf);
  }
  /* The receive call allocates this memory on first use and reuses it for later requests, so it is
     freed once, after the loop. */
  free(buf.mem);
  return rc;
}

int payload_mount_fd(const struct payload_mount* mount) { return fuse_session_fd(mount->session); }

/* Undoes payload_mount in reverse order and frees `mount`, which must not be used afterwards. */
void payload_unmount(struct payload_mount* mount) {
  fuse_session_unmount(mount->session);
  fuse_session_destroy(mount->session);
  sqfs_ll_destroy(mount->ll);
  free(mount->ll);
  free(mount);
}

/* Entry names come from the image: refuse any that could step outside the
 * destination. */
static int safe_relative_path(const char* path) {
  if (path[0] == '/' || path[0] == '\0') return 0;
  const char* p = path;
  while (*p != '\0') {
    /* Looks at one component at a time. "usr/../x" fails at "..", and "usr//x" fails at the empty
       component between the slashes, while "..x" is an ordinary name of three characters and
       passes. */
    size_t len = strcspn(p, "/");
    if (len == 0 || (len == 1 && p[0] == '.') || (len == 2 && p[0] == '.' && p[1] == '.')) {
      return 0;
    }
    p += len;
    if (*p == '/') p++;
  }
  return 1;
}

void payload_digests_free(struct payload_digests* digests) {
  free(digests->digest);
  digests->digest = NULL;
  digests->count = digests->cap = 0;
}

/* Returns the slot for the next file's digest, growing the array from 256 entries to 512, 1024 and
   so on. The pointer is good only until the next call, since realloc may move the array. On NULL
   the old array is intact and still belongs to `digests`. */
static unsigned char* next_digest(struct payload_digests* digests) {
  if (digests->count == digests->cap) {
    size_t cap = digests->cap != 0 ? digests->cap * 2 : 256;
    unsigned char(*grown)[32] = realloc(digests->digest, cap * sizeof *grown);
    if (grown == NULL) return NULL;
    digests->digest = grown;
    digests->cap = cap;
  }
  return digests->digest[digests->count++];
}

/* The mode an entry gets in the extraction. */
static mode_t extracted_mode(mode_t mode, int is_dir, enum payload_modes modes) {
  /* As-is folders gain owner access so they can be filled and removed again: 0555 becomes 0755.
     Read-only mode drops the write, set-id and sticky bits and makes sure the owner can read:
     04755 becomes 0555, 0644 becomes 0444, and a folder also keeps owner search permission. */
  mode &= 07777;
  if (modes == PAYLOAD_MODES_AS_IS) return is_dir ? mode | 0700 : mode;
  return (mode & ~(mode_t)(07222)) | (is_dir ? 0500 : 0400);
}

/* Copies one regular file out in pieces of up to 64 KiB: 150000 bytes go as 65536, 65536 and
   18928. The digest is taken from the bytes read from the image, not read back from the disk, and
   `digest` may be NULL. Returns -1 with errno set for the caller's message. */
static int write_file(sqfs* fs, sqfs_inode* inode, const char* path, mode_t mode,
                      unsigned char* digest) {
  /* An old file or link at this path is removed rather than written through; O_EXCL and O_NOFOLLOW
     below then insist on a new file. */
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  struct sha256_ctx sha;
  sha256_init(&sha);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  static char chunk[1 << 16];
  sqfs_off_t done = 0;
  sqfs_off_t total = (sqfs_off_t)inode->xtra.reg.file_size;
  int rc = 0;
  while (rc == 0 && done < total) {
    sqfs_off_t size =
        total - done < (sqfs_off_t)sizeof chunk ? total - done : (sqfs_off_t)sizeof chunk;
    /* `size` goes in as the wanted length and comes back as the length read. A zero length before
       the end of the file is an error, as the loop would otherwise never finish. errno is set by
       hand because the library reports its own codes. */
    if (sqfs_read_range(fs, inode, done, &size, chunk) != SQFS_OK || size <= 0) {
      errno = EIO;
      rc = -1;
      break;
    }
    sha256_update(&sha, (size_t)size, (const uint8_t*)chunk);
    for (sqfs_off_t written = 0; written < size;) {
      ssize_t n = write(fd, chunk + written, (size_t)(size - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        rc = -1;
        break;
      }
      written += n;
    }
    done += size;
  }
  /* The final mode is set once the content is complete, and through fchmod, so the umask does not
     alter it. */
  if (rc == 0 && fchmod(fd, mode) != 0) rc = -1;
  if (close(fd) != 0) rc = -1;
  if (digest != NULL) sha256_digest(&sha, SHA256_DIGEST_SIZE, digest);
  return rc;
}

/* Asks for the target's size with a NULL buffer first, then reads the target into memory of that
   size. The target is written as the image holds it, without being checked or resolved. */
static int write_symlink(sqfs* fs, sqfs_inode* inode, const char* path) {
  size_t size = 0;
  if (sqfs_readlink(fs, inode, NULL, &size) != SQFS_OK) return -1;
  char* target = malloc(size + 1);
  if (target == NULL) return -1;
  size_t cap = size + 1;
  int rc = -1;
  if (sqfs_readlink(fs, inode, target, &cap) == SQFS_OK) {
    if (unlink(path) == 0 || errno == ENOENT) rc = symlink(target, path);
  }
  free(target);
  return rc;
}

/* An existing folder counts as success, since parents are requested again for every entry below
   them. lstat keeps a symbolic link to a folder from being accepted as one, so extraction does not
   continue through such a link. */
static int make_directory(const char* path) {
  if (mkdir(path, 0755) == 0) return 0;
  struct stat st;
  if (errno == EEXIST && lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  if (errno == EEXIST) errno = ENOTDIR;
  return -1;
}

/* Creates the folders above `path` (inside dest) that a pattern skipped. */
static int make_parents(char* path, size_t dest_len) {
  /* Cuts the string at each slash in turn and restores it. With dest "out" and path
     "out/usr/lib/x" it creates "out/usr" and then "out/usr/lib"; dest itself must exist already. */
  for (char* p = path + dest_len + 1; (p = strchr(p, '/')) != NULL; p++) {
    *p = '\0';
    int rc = make_directory(path);
    *p = '/';
    if (rc != 0) return -1;
  }
  return 0;
}

/* Walks the payload once and writes each matching entry below `dest`, creating `dest` if needed. A
   NULL pattern takes everything, and a non-NULL `digests` gains one digest per regular file in
   traversal order. Returns 0, -1 after printing the reason, or PAYLOAD_CANCELLED; what was written
   before a failure stays for the caller to remove. */
int payload_extract(const char* image, uint64_t offset, const char* dest, const char* pattern,
                    int verbose, enum payload_modes modes, struct payload_digests* digests,
                    const volatile sig_atomic_t* cancel) {
  sqfs fs;
  sqfs_err err = open_quietly(&fs, image, offset);
  if (err != SQFS_OK) {
    fprintf(stderr, "Cannot open the payload of %s at offset %llu\n", image,
            (unsigned long long)offset);
    return -1;
  }
  set_cloexec(fs.fd);
  if (make_directory(dest) != 0) {
    fprintf(stderr, "Cannot create %s: %s\n", dest, strerror(errno));
    sqfs_fd_close(fs.fd);
    sqfs_destroy(&fs);
    return -1;
  }

  sqfs_traverse trv;
  int rc = 0;
  if (sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs)) != SQFS_OK) {
    fprintf(stderr, "Cannot read the payload's root folder\n");
    sqfs_fd_close(fs.fd);
    sqfs_destroy(&fs);
    return -1;
  }
  /* Folder modes are applied last, so a read-only folder still gets its
   * contents; the list is kept in traversal order and replayed backwards. */
  struct dir_mode {
    char* path;
    mode_t mode;
  }* dirs = NULL;
  size_t dir_count = 0, dir_cap = 0;

  sqfs_err trv_err = SQFS_OK;
  while (rc == 0 && sqfs_traverse_next(&trv, &trv_err)) {
    /* Checked between entries, so a file already being written is finished first. */
    if (cancel != NULL && *cancel) {
      rc = PAYLOAD_CANCELLED;
      break;
    }
    /* The traversal also reports leaving a folder; that step carries no new entry. */
    if (trv.dir_end) continue;
    if (!safe_relative_path(trv.path)) {
      fprintf(stderr, "Refusing unsafe entry name in the payload: %s\n", trv.path);
      rc = -1;
      break;
    }
    if (pattern != NULL && fnmatch(pattern, trv.path, 0) != 0) continue;

    size_t len = strlen(dest) + 1 + strlen(trv.path) + 1;
    char* path = malloc(len);
    if (path == NULL) {
      rc = -1;
      break;
    }
    snprintf(path, len, "%s/%s", dest, trv.path);

    sqfs_inode inode;
    if (sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
      fprintf(stderr, "Cannot read the entry %s\n", trv.path);
      free(path);
      rc = -1;
      break;
    }
    mode_t mode = inode.base.mode & 07777;
    int ok = make_parents(path, strlen(dest)) == 0;
    if (ok) {
      switch (inode.base.inode_type) {
        case SQUASHFS_DIR_TYPE:
        case SQUASHFS_LDIR_TYPE:
          ok = make_directory(path) == 0;
          if (ok && dir_count == dir_cap) {
            dir_cap = dir_cap ? dir_cap * 2 : 64;
            struct dir_mode* grown = realloc(dirs, dir_cap * sizeof *dirs);
            if (grown == NULL)
              ok = 0;
            else
              dirs = grown;
          }
          if (ok) {
            /* The list takes over `path`; setting it to NULL turns the free at the end of the loop
               into a no-op. */
            dirs[dir_count++] = (struct dir_mode){path, extracted_mode(mode, 1, modes)};
            path = NULL;
          }
          break;
        case SQUASHFS_REG_TYPE:
        case SQUASHFS_LREG_TYPE: {
          /* The slot is taken in traversal order, which payload_tree_verify relies on when it
             pairs digests with files by index. */
          unsigned char* digest = digests != NULL ? next_digest(digests) : NULL;
          ok = (digests == NULL || digest != NULL) &&
               write_file(&fs, &inode, path, extracted_mode(mode, 0, modes), digest) == 0;
          break;
        }
        case SQUASHFS_SYMLINK_TYPE:
        case SQUASHFS_LSYMLINK_TYPE:
          ok = write_symlink(&fs, &inode, path) == 0;
          break;
        default:
          /* Devices, pipes and sockets have no place in a bundle. */
          break;
      }
    }
    if (!ok) {
      fprintf(stderr, "Cannot extract %s: %s\n", trv.path, strerror(errno));
      rc = -1;
    } else if (verbose) {
      printf("%s/%s\n", dest, trv.path);
    }
    free(path);
  }
  /* Catches a cancel that arrived during the last entry, after the check in the loop had passed. */
  if (rc == 0 && cancel != NULL && *cancel) rc = PAYLOAD_CANCELLED;
  if (trv_err != SQFS_OK && rc == 0) {
    fprintf(stderr, "Cannot read the payload's folders\n");
    rc = -1;
  }
  sqfs_traverse_close(&trv);
  sqfs_inode root;
  /* The traversal does not deliver the root folder, so its mode is set here, and only for a
     read-only copy. The owner's search bit always remains, so the paths below can still be reached
     by the loop that follows. */
  if (rc == 0 && modes == PAYLOAD_MODES_READ_ONLY &&
      (sqfs_inode_get(&fs, &root, sqfs_inode_root(&fs)) != SQFS_OK ||
       chmod(dest, extracted_mode(root.base.mode, 1, modes)) != 0)) {
    fprintf(stderr, "Cannot set the mode of %s\n", dest);
    rc = -1;
  }
  /* A folder is listed before the folders inside it, so going backwards sets the inner ones first.
     After a failure or cancel the modes are left alone and only the memory is released. */
  while (dir_count > 0) {
    dir_count--;
    if (rc == 0) chmod(dirs[dir_count].path, dirs[dir_count].mode);
    free(dirs[dir_count].path);
  }
  free(dirs);
  sqfs_fd_close(fs.fd);
  sqfs_destroy(&fs);
  if (verbose) fflush(stdout);
  return rc;
}

/* Hashes a file on disk. O_NOFOLLOW makes the open fail if the last component is a symbolic link,
   so a link's target is never hashed in place of the file. */
static int file_digest(const char* path, unsigned char digest[SHA256_DIGEST_SIZE]) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct sha256_ctx sha;
  sha256_init(&sha);
  static uint8_t chunk[1 << 16];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    sha256_update(&sha, (size_t)n, chunk);
  }
  close(fd);
  sha256_digest(&sha, SHA256_DIGEST_SIZE, digest);
  return 0;
}

/* Hashes the same file as the image holds it, for comparison with file_digest. It expands the
   whole file, which entry_verified avoids when recorded digests are supplied. */
static int payload_digest(sqfs* fs, sqfs_inode* inode, unsigned char digest[SHA256_DIGEST_SIZE]) {
  struct sha256_ctx sha;
  sha256_init(&sha);
  static char chunk[1 << 16];
  sqfs_off_t total = (sqfs_off_t)inode->xtra.reg.file_size;
  for (sqfs_off_t done = 0; done < total;) {
    sqfs_off_t size =
        total - done < (sqfs_off_t)sizeof chunk ? total - done : (sqfs_off_t)sizeof chunk;
    if (sqfs_read_range(fs, inode, done, &size, chunk) != SQFS_OK || size <= 0) return -1;
    sha256_update(&sha, (size_t)size, (const uint8_t*)chunk);
    done += size;
  }
  sha256_digest(&sha, SHA256_DIGEST_SIZE, digest);
  return 0;
}

/* Compares the link texts without following either one. Any read or allocation failure counts as
   different. */
static int same_link_target(sqfs* fs, sqfs_inode* inode, const char* path) {
  size_t size = 0;
  if (sqfs_readlink(fs, inode, NULL, &size) != SQFS_OK) return 0;
  char* want = malloc(size + 1);
  /* Larger than the expected target, so a longer target on disk comes back with a longer length
     instead of being cut to one that matches. readlink adds no NUL, so the lengths are compared
     before the bytes. */
  char* have = malloc(size + 2);
  size_t cap = size + 1;
  int same = want != NULL && have != NULL && sqfs_readlink(fs, inode, want, &cap) == SQFS_OK &&
             readlink(path, have, size + 2) == (ssize_t)strlen(want) &&
             memcmp(want, have, strlen(want)) == 0;
  free(want);
  free(have);
  return same;
}

/* Running state of one payload_tree_verify call, updated by entry_verified for each entry. */
struct verify {
  sqfs* fs;
  const struct payload_digests* digests;
  size_t files;   /* regular files seen so far, the index into `digests` */
  size_t entries; /* entries the payload holds, the root included */
};

/* Whether the entry at `path` is the read-only extraction of `inode`. */
static int entry_verified(struct verify* v, sqfs_inode* inode, const char* path, const char* name,
                          char* why, unsigned why_size) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    snprintf(why, why_size, "%s: %s", name, strerror(errno));
    return 0;
  }
  /* The owner of a file can change its mode and content later, so a matching copy that belongs to
     another user is still refused. */
  if (st.st_uid != geteuid()) {
    snprintf(why, why_size, "%s belongs to another user", name);
    return 0;
  }
  mode_t mode = inode->base.mode & 07777;
  int same = 0;
  switch (inode->base.inode_type) {
    case SQUASHFS_DIR_TYPE:
    case SQUASHFS_LDIR_TYPE:
      same = S_ISDIR(st.st_mode) &&
             (st.st_mode & 07777) == extracted_mode(mode, 1, PAYLOAD_MODES_READ_ONLY);
      break;
    case SQUASHFS_REG_TYPE:
    case SQUASHFS_LREG_TYPE: {
      unsigned char want[SHA256_DIGEST_SIZE], have[SHA256_DIGEST_SIZE];
      /* Advanced before anything is compared, so the index follows the image's files in the order
         payload_extract recorded them. */
      size_t index = v->files++;
      same = S_ISREG(st.st_mode) &&
             (st.st_mode & 07777) == extracted_mode(mode, 0, PAYLOAD_MODES_READ_ONLY) &&
             (uint64_t)st.st_size == (uint64_t)inode->xtra.reg.file_size;
      /* With recorded digests only the copy has to be read and hashed; without them the image's
         data is expanded and hashed too. Type, mode and size were compared first, so a plain
         mismatch costs no hashing. */
      if (same && v->digests != NULL) {
        same = index < v->digests->count;
        if (same) memcpy(want, v->digests->digest[index], sizeof want);
      } else if (same) {
        same = payload_digest(v->fs, inode, want) == 0;
      }
      same = same && file_digest(path, have) == 0 && memcmp(want, have, sizeof want) == 0;
      break;
    }
    case SQUASHFS_SYMLINK_TYPE:
    case SQUASHFS_LSYMLINK_TYPE:
      same = S_ISLNK(st.st_mode) && same_link_target(v->fs, inode, path);
      break;
    default:
      return 1; /* not extracted, not counted */
  }
  v->entries++;
  if (!same) snprintf(why, why_size, "%s differs from the image", name);
  return same;
}

/* nftw hands its callback no context pointer, so the count lives at file scope and is reset before
   each walk. */
static size_t counted_entries;

static int count_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)path;
  (void)st;
  (void)type;
  (void)ftw;
  counted_entries++;
  return 0;
}

/* Returns 1 when the tree at `dest` matches the payload and 0 with a reason in `why` otherwise,
   unlike payload_extract, where 0 is success. It first checks that each image entry is present and
   unchanged, then that the tree holds nothing further. `digests` may be NULL; otherwise it must
   come from an extraction without a pattern. */
int payload_tree_verify(const char* image, uint64_t offset, const char* dest,
                        const struct payload_digests* digests, char* why, unsigned why_size) {
  sqfs fs;
  sqfs_err err = open_quietly(&fs, image, offset);
  if (err != SQFS_OK) {
    snprintf(why, why_size, "cannot open the payload of %s", image);
    return 0;
  }
  set_cloexec(fs.fd);
  struct verify v = {.fs = &fs, .digests = digests};
  int ok = 0;
  sqfs_inode root;
  if (sqfs_inode_get(&fs, &root, sqfs_inode_root(&fs)) == SQFS_OK) {
    ok = entry_verified(&v, &root, dest, ".", why, why_size);
  } else {
    snprintf(why, why_size, "cannot read the payload's root folder");
  }
  sqfs_traverse trv;
  if (ok && sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs)) == SQFS_OK) {
    size_t dest_len = strlen(dest);
    char* path = NULL;
    size_t cap = 0;
    sqfs_err trv_err = SQFS_OK;
    while (ok && sqfs_traverse_next(&trv, &trv_err)) {
      if (trv.dir_end) continue;
      size_t need = dest_len + 1 + strlen(trv.path) + 1;
      /* One buffer serves all the paths and only grows, so it is freed once after the loop. */
      if (need > cap) {
        char* grown = realloc(path, need);
        if (grown == NULL) {
          snprintf(why, why_size, "out of memory");
          ok = 0;
          break;
        }
        path = grown;
        cap = need;
      }
      snprintf(path, cap, "%s/%s", dest, trv.path);
      sqfs_inode inode;
      if (sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
        snprintf(why, why_size, "cannot read the entry %s", trv.path);
        ok = 0;
        break;
      }
      ok = entry_verified(&v, &inode, path, trv.path, why, why_size);
    }
    if (ok && trv_err != SQFS_OK) {
      snprintf(why, why_size, "cannot read the payload's folders");
      ok = 0;
    }
    free(path);
    sqfs_traverse_close(&trv);
  } else if (ok) {
    snprintf(why, why_size, "cannot read the payload's root folder");
    ok = 0;
  }
  sqfs_fd_close(fs.fd);
  sqfs_destroy(&fs);
  /* Too few digests already fail in entry_verified; this catches too many, such as 3 digests for
     an image with 2 files. */
  if (ok && digests != NULL && v.files != digests->count) {
    snprintf(why, why_size, "the copy's digests do not fit the image");
    ok = 0;
  }
  /* Anything more in the copy was put there by someone else. */
  counted_entries = 0;
  /* nftw reports `dest` itself as well, which matches the root counted in `v.entries`. FTW_PHYS
     counts a symbolic link as one entry instead of walking into its target. */
  if (ok && (nftw(dest, count_entry, 16, FTW_PHYS) != 0 || counted_entries != v.entries)) {
    snprintf(why, why_size, "the copy holds entries the image does not");
    ok = 0;
  }
  return ok;
}
