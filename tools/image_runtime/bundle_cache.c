/* The per-user copy of an image's bundle. A new mount starts with an empty page cache, so every
 * start through one reads and expands the bundle's engine again; a copy in the user's cache
 * folder is read like any installed program, from the page cache after the first start. */
#define _GNU_SOURCE
#include "bundle_cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "payload.h"

#define CACHE_FOLDER "pane-images"
#define MARKER "complete"
#define SUPERBLOCK_SIZE 96

static int remove_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  (void)ftw;
  /* The owner keeps write access to folders, so this only fails for what is not ours. */
  if (type == FTW_DP || type == FTW_D) chmod(path, 0700);
  remove(path);
  return 0;
}

static void remove_tree(const char* path) { nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

static char* join(const char* a, const char* b) {
  char* s = NULL;
  return asprintf(&s, "%s/%s", a, b) < 0 ? NULL : s;
}

/* $XDG_CACHE_HOME/pane-images, or ~/.cache/pane-images; made private to the user. */
static char* cache_root(char* why, unsigned why_size) {
  const char* xdg = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  char* base = NULL;
  if (xdg != NULL && xdg[0] == '/') {
    base = strdup(xdg);
  } else if (home != NULL && home[0] == '/') {
    base = join(home, ".cache");
  } else {
    snprintf(why, why_size, "no cache folder: neither XDG_CACHE_HOME nor HOME is absolute");
    return NULL;
  }
  if (base == NULL) return NULL;
  if (mkdir(base, 0700) != 0 && errno != EEXIST) {
    snprintf(why, why_size, "%s: %s", base, strerror(errno));
    free(base);
    return NULL;
  }
  char* root = join(base, CACHE_FOLDER);
  free(base);
  if (root == NULL) return NULL;
  struct stat st;
  if (mkdir(root, 0700) != 0 && errno != EEXIST) {
    snprintf(why, why_size, "%s: %s", root, strerror(errno));
    free(root);
    return NULL;
  }
  /* Never a folder another user could reach into or swap. */
  if (lstat(root, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    snprintf(why, why_size, "%s is not a private folder of this user", root);
    free(root);
    return NULL;
  }
  return root;
}

/* The build's key: the image's size, where its payload starts and the payload's superblock,
 * which names the build's time, size and tables. */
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
  uint64_t parts[2] = {(uint64_t)st.st_size, offset};
  const unsigned char* p = (const unsigned char*)parts;
  for (size_t i = 0; i < sizeof parts; i++) hash = (hash ^ p[i]) * 0x100000001b3u;
  for (size_t i = 0; i < sizeof block; i++) hash = (hash ^ block[i]) * 0x100000001b3u;
  snprintf(key, 17, "%016llx", (unsigned long long)hash);
  return 0;
}

struct marker {
  struct timespec written_by;
  char origin[4096];
};

static int read_marker(const char* entry, struct marker* m) {
  char* path = join(entry, MARKER);
  FILE* f = path != NULL ? fopen(path, "re") : NULL;
  free(path);
  if (f == NULL) return -1;
  long long sec = 0, nsec = 0;
  int ok = fscanf(f, "written_by=%lld.%lld\norigin=%4095[^\n]", &sec, &nsec, m->origin) == 3;
  fclose(f);
  m->written_by.tv_sec = (time_t)sec;
  m->written_by.tv_nsec = (long)nsec;
  return ok ? 0 : -1;
}

/* Whether the copy is what the image holds and nothing changed it since. */
static int entry_usable(const char* image, uint64_t offset, const char* entry, char* why,
                        unsigned why_size) {
  struct marker m;
  if (read_marker(entry, &m) != 0) {
    snprintf(why, why_size, "%s was left half-written", entry);
    return 0;
  }
  char* bundle = join(entry, "bundle");
  int ok =
      bundle != NULL && payload_tree_matches(image, offset, bundle, &m.written_by, why, why_size);
  free(bundle);
  return ok;
}

/* Opens the copy's marker with a lock: shared while a program runs from it (the descriptor is
 * inherited by the program), exclusive to remove it. -1 when that lock cannot be had. */
static int lock_entry(const char* entry, int how, int inherit) {
  char* path = join(entry, MARKER);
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
    /* No marker at all: a copy nobody can be using. */
    char* path = join(entry, MARKER);
    int has_marker = path != NULL && lstat(path, &st) == 0;
    free(path);
    if (has_marker) return -1;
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
      struct marker m;
      if (read_marker(entry, &m) == 0 && strcmp(m.origin, image) == 0 &&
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

/* Extracts the bundle into a temporary folder, notes when it was done and moves it into
 * place under its key. */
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
  int rc = bundle != NULL ? payload_extract(image, offset, bundle, NULL, 0, cancel) : -1;
  int extract_errno = errno;
  fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  free(bundle);
  if (rc != 0) {
    snprintf(why, why_size, "cannot write the copy under %s: %s", root,
             rc == PAYLOAD_CANCELLED ? "stopped"
             : extract_errno != 0    ? strerror(extract_errno)
                                     : "extraction failed");
    remove_tree(temp);
    free(temp);
    return rc == PAYLOAD_CANCELLED ? PAYLOAD_CANCELLED : -1;
  }
  struct timespec done;
  clock_gettime(CLOCK_REALTIME, &done);
  char* marker = join(temp, MARKER);
  FILE* f = marker != NULL ? fopen(marker, "wxe") : NULL;
  int written = f != NULL && fprintf(f, "written_by=%lld.%09ld\norigin=%s\n",
                                     (long long)done.tv_sec, done.tv_nsec, image) > 0;
  if (f != NULL && fclose(f) != 0) written = 0;
  free(marker);
  if (!written || rename(temp, entry) != 0) {
    snprintf(why, why_size, "cannot finish the copy under %s: %s", root, strerror(errno));
    remove_tree(temp);
    free(temp);
    return -1;
  }
  free(temp);
  return 0;
}

int bundle_cache_prepare(const char* image, uint64_t offset, const volatile sig_atomic_t* cancel,
                         char** appdir, int* in_use_fd, char* why, unsigned why_size) {
  char key[17];
  char* root = cache_root(why, why_size);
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
