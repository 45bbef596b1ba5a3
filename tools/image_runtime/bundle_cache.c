/* The per-user copy of an image's bundle. A new mount starts with an empty page cache, so every
 * start through one reads and expands the bundle's engine again; a copy in the user's state
 * folder is read like any installed program, from the page cache after the first start.
 *
 * What runs from the copy runs outside the engine's web sandbox, so the copy lives where that
 * sandbox cannot write (it binds the cache folder writable, never the state folder), its files
 * and folders are read-only, and it is checked against the image itself: every file's bytes
 * when it is made, and at later starts a digest of every entry's inode, mode, size, change and
 * modification times, taken when it was made. The kernel sets the change time on any write, so
 * a copy whose entries moved is compared byte for byte with the image again, and made anew
 * when anything differs. */
#define _GNU_SOURCE
#include "bundle_cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <nettle/sha2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "payload.h"

#define COPIES_FOLDER "pane-images"
/* Per copy: the image it came from and the digest of its entries' metadata, replaced when
 * the copy is checked anew; and an empty file, never replaced, that a running program holds a
 * lock on. */
#define RECORD "record"
#define IN_USE "in-use"
#define SUPERBLOCK_SIZE 96
#define FINGERPRINT_HEX (2 * SHA256_DIGEST_SIZE + 1)

static int unlock_folder(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)ftw;
  if (type == FTW_D && (st->st_mode & 0700) != 0700) chmod(path, 0700);
  return 0;
}

static int remove_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  (void)type;
  (void)ftw;
  remove(path);
  return 0;
}

/* Copies are read-only: their folders are opened up, top down, before anything is removed. */
static void remove_tree(const char* path) {
  nftw(path, unlock_folder, 16, FTW_PHYS);
  nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

static char* join(const char* a, const char* b) {
  char* s = NULL;
  return asprintf(&s, "%s/%s", a, b) < 0 ? NULL : s;
}

/* An XDG base folder: the variable when it is absolute, else HOME joined with `fallback`. */
static char* base_folder(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  if (value != NULL && value[0] == '/') return strdup(value);
  const char* home = getenv("HOME");
  return home != NULL && home[0] == '/' && fallback != NULL ? join(home, fallback) : NULL;
}

static int make_folder(const char* path, char* why, unsigned why_size) {
  if (mkdir(path, 0700) == 0 || errno == EEXIST) return 0;
  snprintf(why, why_size, "%s: %s", path, strerror(errno));
  return -1;
}

/* Whether `path` is `folder` or lies inside it, links resolved; a folder that does not exist
 * holds nothing. */
static int lies_within(const char* path, const char* folder) {
  if (folder == NULL) return 0;
  char* a = realpath(path, NULL);
  char* b = realpath(folder, NULL);
  size_t len = b != NULL ? strlen(b) : 0;
  int inside = a != NULL && b != NULL && strncmp(a, b, len) == 0 &&
               (a[len] == '\0' || a[len] == '/' || (len == 1 && b[0] == '/'));
  free(a);
  free(b);
  return inside;
}

/* Folders the engine's web sandbox binds writable (the cache folder, with the runtime folder
 * where the engine keeps its sockets); a copy in one of them could be changed by web content. */
static const char* writable_in_sandbox(const char* folder, char** cache, char** runtime) {
  *cache = base_folder("XDG_CACHE_HOME", ".cache");
  *runtime = base_folder("XDG_RUNTIME_DIR", NULL);
  if (lies_within(folder, *cache)) return *cache;
  if (lies_within(folder, *runtime)) return *runtime;
  return NULL;
}

/* $XDG_STATE_HOME/pane-images, or ~/.local/state/pane-images; made private to the user. */
static char* copies_root(char* why, unsigned why_size) {
  char* base = base_folder("XDG_STATE_HOME", ".local/state");
  if (base == NULL) {
    snprintf(why, why_size, "no state folder: neither XDG_STATE_HOME nor HOME is absolute");
    return NULL;
  }
  if (getenv("XDG_STATE_HOME") == NULL || getenv("XDG_STATE_HOME")[0] != '/') {
    /* ~/.local first, as the base directory rules make missing folders. */
    char* local = join(getenv("HOME"), ".local");
    int rc = local != NULL ? make_folder(local, why, why_size) : -1;
    free(local);
    if (rc != 0) {
      free(base);
      return NULL;
    }
  }
  if (make_folder(base, why, why_size) != 0) {
    free(base);
    return NULL;
  }
  char *cache = NULL, *runtime = NULL;
  const char* exposed = writable_in_sandbox(base, &cache, &runtime);
  if (exposed != NULL)
    snprintf(why, why_size, "%s lies in %s, which web content can write", base, exposed);
  free(cache);
  free(runtime);
  char* root = exposed == NULL ? join(base, COPIES_FOLDER) : NULL;
  free(base);
  if (root == NULL || make_folder(root, why, why_size) != 0) {
    free(root);
    return NULL;
  }
  /* Never a folder another user could reach into or swap. */
  struct stat st;
  if (lstat(root, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    snprintf(why, why_size, "%s is not a private folder of this user", root);
    free(root);
    return NULL;
  }
  return root;
}

/* The build's key: the image's size and modification time, where its payload starts and the
 * payload's superblock, which names the build's time (in seconds), size and tables. Two builds
 * of the same size within a second differ in the file's time. */
static int image_key(const char* image, uint64_t offset, char key[17], char* why,
                     unsigned why_size) {
  int fd = open(image, O_RDONLY | O_CLOEXEC);
  struct stat st;
  unsigned char block[SUPERBLOCK_SIZE];
  if (fd < 0 || fstat(fd, &st) != 0 ||
      pread(fd, block, sizeof block, (off_t)offset) != (ssize_t)sizeof block) {
    snprintf(why, why_size, "cannot read %s: %s", image, strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  close(fd);
  uint64_t hash = 0xcbf29ce484222325u; /* FNV-1a */
  uint64_t parts[4] = {(uint64_t)st.st_size, offset, (uint64_t)st.st_mtim.tv_sec,
                       (uint64_t)st.st_mtim.tv_nsec};
  const unsigned char* p = (const unsigned char*)parts;
  for (size_t i = 0; i < sizeof parts; i++) hash = (hash ^ p[i]) * 0x100000001b3u;
  for (size_t i = 0; i < sizeof block; i++) hash = (hash ^ block[i]) * 0x100000001b3u;
  snprintf(key, 17, "%016llx", (unsigned long long)hash);
  return 0;
}

/* The digest of the image file's metadata and of every entry's under `bundle`, in the order
 * the folders list them: a new build in the same place, or the image changed in place, is
 * compared with the copy byte for byte again. */
static struct sha256_ctx fingerprint_sha;
static size_t fingerprint_skip;

static int fingerprint_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)type;
  (void)ftw;
  const char* name = path + fingerprint_skip;
  sha256_update(&fingerprint_sha, strlen(name) + 1, (const uint8_t*)name);
  long long fields[] = {(long long)st->st_ino,          (long long)st->st_mode,
                        (long long)st->st_uid,          (long long)st->st_size,
                        (long long)st->st_nlink,        (long long)st->st_mtim.tv_sec,
                        (long long)st->st_mtim.tv_nsec, (long long)st->st_ctim.tv_sec,
                        (long long)st->st_ctim.tv_nsec};
  sha256_update(&fingerprint_sha, sizeof fields, (const uint8_t*)fields);
  return 0;
}

static int fingerprint(const char* image, const char* bundle, char hex[FINGERPRINT_HEX]) {
  sha256_init(&fingerprint_sha);
  struct stat st;
  if (stat(image, &st) != 0) return -1;
  fingerprint_skip = strlen(image);
  fingerprint_entry(image, &st, FTW_F, NULL);
  fingerprint_skip = strlen(bundle);
  if (nftw(bundle, fingerprint_entry, 16, FTW_PHYS) != 0) return -1;
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_digest(&fingerprint_sha, sizeof digest, digest);
  for (size_t i = 0; i < sizeof digest; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return 0;
}

struct record {
  char origin[PATH_MAX];
  char fingerprint[FINGERPRINT_HEX];
};

static int read_record(const char* entry, struct record* r) {
  char* path = join(entry, RECORD);
  FILE* f = path != NULL ? fopen(path, "re") : NULL;
  free(path);
  if (f == NULL) return -1;
  int ok =
      fscanf(f, "origin=%4095[^\n]\nfingerprint=%64[0-9a-f]\n", r->origin, r->fingerprint) == 2;
  fclose(f);
  return ok ? 0 : -1;
}

/* Writes the record in place of any earlier one, read-only. */
static int write_record(const char* entry, const char* image, const char* bundle) {
  char print[FINGERPRINT_HEX];
  if (fingerprint(image, bundle, print) != 0) return -1;
  char* path = join(entry, RECORD);
  char* temp = join(entry, "." RECORD ".new");
  int rc = -1;
  if (path != NULL && temp != NULL) {
    unlink(temp);
    FILE* f = fopen(temp, "wxe");
    rc = f != NULL && fprintf(f, "origin=%s\nfingerprint=%s\n", image, print) > 0 ? 0 : -1;
    if (f != NULL && fclose(f) != 0) rc = -1;
    if (rc == 0) rc = chmod(temp, 0400);
    if (rc == 0) rc = rename(temp, path);
    if (rc != 0) unlink(temp);
  }
  free(path);
  free(temp);
  return rc;
}

/* Whether the copy is what the image holds: its entries as they were when it was checked
 * last, or else the same bytes as the image's. */
static int entry_usable(const char* image, uint64_t offset, const char* entry, char* why,
                        unsigned why_size) {
  struct record r;
  char* bundle = join(entry, "bundle");
  char now[FINGERPRINT_HEX];
  int ok = bundle != NULL;
  if (ok && read_record(entry, &r) != 0) {
    snprintf(why, why_size, "%s was left half-written", entry);
    ok = 0;
  }
  if (ok && (fingerprint(image, bundle, now) != 0 || strcmp(now, r.fingerprint) != 0)) {
    /* Moved, touched or written to: only the image's own bytes can tell. */
    ok = payload_tree_verify(image, offset, bundle, NULL, why, why_size) &&
         write_record(entry, image, bundle) == 0;
  }
  free(bundle);
  return ok;
}

/* Opens the copy's lock file with a lock: shared while a program runs from it (the descriptor
 * is inherited by the program), exclusive to remove it. -1 when that lock cannot be had. */
static int lock_entry(const char* entry, int how, int inherit) {
  char* path = join(entry, IN_USE);
  int fd = path != NULL ? open(path, O_RDONLY | (inherit ? 0 : O_CLOEXEC)) : -1;
  free(path);
  if (fd < 0) return -1;
  if (flock(fd, how) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Removes a copy that no program runs from. Returns 0 when it is gone. */
static int remove_unused(const char* entry) {
  int fd = lock_entry(entry, LOCK_EX | LOCK_NB, 0);
  struct stat st;
  if (fd < 0) {
    /* No lock file at all: a copy nobody can be using. */
    char* path = join(entry, IN_USE);
    int has_lock = path != NULL && lstat(path, &st) == 0;
    free(path);
    if (has_lock) return -1;
  }
  remove_tree(entry);
  if (fd >= 0) close(fd);
  return lstat(entry, &st) == 0 ? -1 : 0;
}

/* Earlier builds' copies of the same image file, and copies half-written by a start that
 * ended before it finished (the caller holds the creation lock of `key`, so a temporary folder
 * of that key belongs to nobody). */
static void remove_old(const char* root, const char* key, const char* image) {
  DIR* dir = opendir(root);
  if (dir == NULL) return;
  char temp_prefix[32];
  snprintf(temp_prefix, sizeof temp_prefix, ".tmp-%s-", key);
  struct dirent* d;
  while ((d = readdir(dir)) != NULL) {
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    char* entry = join(root, d->d_name);
    if (entry == NULL) continue;
    if (strncmp(d->d_name, temp_prefix, strlen(temp_prefix)) == 0) {
      remove_tree(entry);
    } else if (d->d_name[0] != '.' && strcmp(d->d_name, key) != 0) {
      struct record r;
      if (read_record(entry, &r) == 0 && strcmp(r.origin, image) == 0 &&
          remove_unused(entry) == 0) {
        char* lock = NULL;
        if (asprintf(&lock, "%s/.%s.lock", root, d->d_name) >= 0) unlink(lock);
        free(lock);
      }
    }
    free(entry);
  }
  closedir(dir);
}

/* Extracts the bundle read-only into a temporary folder, checks it against the digests the
 * extraction took from the image, records it and moves it into place under its key. */
static int create_entry(const char* image, uint64_t offset, const char* root, const char* key,
                        const char* entry, const volatile sig_atomic_t* cancel, char* why,
                        unsigned why_size) {
  char* temp = NULL;
  if (asprintf(&temp, "%s/.tmp-%s-XXXXXX", root, key) < 0) return -1;
  if (mkdtemp(temp) == NULL) {
    snprintf(why, why_size, "%s: %s", root, strerror(errno));
    free(temp);
    return -1;
  }
  char* bundle = join(temp, "bundle");
  /* The extraction's own complaints would come before ours; one line says it. */
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  errno = 0;
  struct payload_digests digests = {0};
  int rc = bundle != NULL ? payload_extract(image, offset, bundle, NULL, 0, PAYLOAD_MODES_READ_ONLY,
                                            &digests, cancel)
                          : -1;
  int extract_errno = errno;
  fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (rc != 0) {
    payload_digests_free(&digests);
    free(bundle);
    snprintf(why, why_size, "cannot write the copy under %s: %s", root,
             rc == PAYLOAD_CANCELLED ? "stopped"
             : extract_errno != 0    ? strerror(extract_errno)
                                     : "extraction failed");
    remove_tree(temp);
    free(temp);
    return rc == PAYLOAD_CANCELLED ? PAYLOAD_CANCELLED : -1;
  }
  char check[256];
  int verified = payload_tree_verify(image, offset, bundle, &digests, check, sizeof check);
  payload_digests_free(&digests);
  if (!verified) {
    snprintf(why, why_size, "the copy under %s does not hold what the image does (%s)", root,
             check);
    remove_tree(temp);
    free(bundle);
    free(temp);
    return -1;
  }
  char* in_use = join(temp, IN_USE);
  int fd = in_use != NULL ? open(in_use, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400) : -1;
  free(in_use);
  int written = fd >= 0 && close(fd) == 0 && write_record(temp, image, bundle) == 0;
  free(bundle);
  if (!written || rename(temp, entry) != 0) {
    snprintf(why, why_size, "cannot finish the copy under %s: %s", root, strerror(errno));
    remove_tree(temp);
    free(temp);
    return -1;
  }
  free(temp);
  return 0;
}

/* Copies of this image that earlier versions kept in the cache folder, with a marker named
 * "complete" that a running program holds a shared lock on: removed once none runs from them. */
static void remove_former_copies(const char* image) {
  char* cache = base_folder("XDG_CACHE_HOME", ".cache");
  char* root = cache != NULL ? join(cache, COPIES_FOLDER) : NULL;
  free(cache);
  DIR* dir = root != NULL ? opendir(root) : NULL;
  if (dir == NULL) {
    free(root);
    return;
  }
  struct dirent* d;
  while ((d = readdir(dir)) != NULL) {
    if (d->d_name[0] == '.') continue;
    char* entry = join(root, d->d_name);
    char* marker = entry != NULL ? join(entry, "complete") : NULL;
    FILE* f = marker != NULL ? fopen(marker, "re") : NULL;
    char origin[PATH_MAX];
    long long sec = 0, nsec = 0;
    int ours = f != NULL &&
               fscanf(f, "written_by=%lld.%lld\norigin=%4095[^\n]", &sec, &nsec, origin) == 3 &&
               strcmp(origin, image) == 0;
    if (f != NULL) fclose(f);
    int fd = ours ? open(marker, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      remove_tree(entry);
      char* lock = NULL;
      if (asprintf(&lock, "%s/.%s.lock", root, d->d_name) >= 0) unlink(lock);
      free(lock);
    }
    if (fd >= 0) close(fd);
    free(marker);
    free(entry);
  }
  closedir(dir);
  rmdir(root); /* only when nothing else is left */
  free(root);
}

int bundle_cache_prepare(const char* image, uint64_t offset, const volatile sig_atomic_t* cancel,
                         char** appdir, int* in_use_fd, char* why, unsigned why_size) {
  char key[17];
  char* root = copies_root(why, why_size);
  if (root == NULL) return -1;
  if (image_key(image, offset, key, why, why_size) != 0) {
    free(root);
    return -1;
  }
  /* One start at a time makes or checks a build's copy; a second waits, then uses it. */
  char lock_name[32];
  snprintf(lock_name, sizeof lock_name, ".%s.lock", key);
  char* lock_path = join(root, lock_name);
  char* entry = join(root, key);
  int lock = lock_path != NULL ? open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
  free(lock_path);
  if (lock < 0 || entry == NULL) {
    snprintf(why, why_size, "%s: %s", root, strerror(errno));
    if (lock >= 0) close(lock);
    free(entry);
    free(root);
    return -1;
  }
  int rc = -1;
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st;
  int present = lstat(entry, &st) == 0;
  if (present && !entry_usable(image, offset, entry, why, why_size)) {
    /* Replaced, unless a program still runs from it. */
    present = remove_unused(entry) != 0;
    if (present) goto done;
  }
  remove_old(root, key, image);
  remove_former_copies(image);
  if (!present) {
    rc = create_entry(image, offset, root, key, entry, cancel, why, why_size);
    if (rc != 0) goto done;
  }
  *in_use_fd = lock_entry(entry, LOCK_SH, 1);
  if (*in_use_fd < 0) {
    snprintf(why, why_size, "cannot lock %s: %s", entry, strerror(errno));
    rc = -1;
    goto done;
  }
  *appdir = join(entry, "bundle");
  rc = *appdir != NULL ? 0 : -1;
  if (rc != 0) close(*in_use_fd);
done:
  close(lock);
  free(entry);
  free(root);
  return rc;
}
