/* Start-up stub of a type-2 image: the ELF program at the front of the file,
 * followed by a squashfs holding the bundle. It mounts the bundle (or
 * extracts it where FUSE is missing), runs the bundle's AppRun with the
 * user's arguments and hands back its exit status. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bundle_cache.h"
#include "elf_payload.h"
#include "payload.h"

#define RUNTIME_VERSION "0.1.0"
#define OPTION_PREFIX "--appimage-"
/* Status when the payload cannot be started at all. */
#define EXIT_CANNOT_START 127

/* Filled in after the build (by tools that write update and signing data);
 * both sections must exist, each 1024 bytes. */
__attribute__((section(".upd_info"), used)) static const char update_info[1024] = "";
__attribute__((section(".sha256_sig"), used)) static const char signature[1024] = "";

struct image {
  char* path; /* absolute, links resolved */
  uint64_t offset;
  const char* argv0;
};

/* The launched AppRun, once started; signals the user sends are passed on to it. */
static volatile sig_atomic_t child_pid = 0;
/* A terminating signal that came while there was no child to pass it to. */
static volatile sig_atomic_t stop_signal = 0;
static int wake_pipe[2] = {-1, -1};
static const int passed_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void on_signal(int sig) {
  int saved = errno;
  if (sig != SIGCHLD) {
    if (child_pid > 0)
      kill((pid_t)child_pid, sig);
    else
      stop_signal = sig;
  }
  /* Any child's end wakes the serving loop, fusermount3's included; the loop then checks
   * whether it was ours. */
  char byte = 0;
  (void)!write(wake_pipe[1], &byte, 1);
  errno = saved;
}

static void install_signals(void) {
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    perror("pipe");
    exit(EXIT_CANNOT_START);
  }
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &sa, NULL);
  for (size_t i = 0; i < sizeof passed_signals / sizeof passed_signals[0]; i++) {
    sigaction(passed_signals[i], &sa, NULL);
  }
}

static void handled_signals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGCHLD);
  for (size_t i = 0; i < sizeof passed_signals / sizeof passed_signals[0]; i++) {
    sigaddset(set, passed_signals[i]);
  }
}

/* The status a run stopped by a signal before its program started reports. */
static int stopped_status(void) { return 128 + (int)stop_signal; }

static const char* temp_dir(void) {
  const char* dir = getenv("TMPDIR");
  return dir != NULL && dir[0] != '\0' ? dir : "/tmp";
}

/* A new private folder under the temporary folder, named after the image. Always an absolute
 * path, whatever TMPDIR is, since the program it is handed to changes its working folder. */
static char* make_temp_folder(const struct image* image, const char* kind) {
  const char* base = strrchr(image->path, '/');
  base = base != NULL ? base + 1 : image->path;
  char* path = NULL;
  if (asprintf(&path, "%s/.%s_%.8sXXXXXX", temp_dir(), kind, base) < 0) return NULL;
  if (mkdtemp(path) == NULL) {
    fprintf(stderr, "Cannot create a folder under %s: %s\n", temp_dir(), strerror(errno));
    free(path);
    return NULL;
  }
  char* absolute = realpath(path, NULL);
  if (absolute == NULL) {
    fprintf(stderr, "Cannot resolve %s: %s\n", path, strerror(errno));
    rmdir(path);
  }
  free(path);
  return absolute;
}

static int remove_entry(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st;
  (void)type;
  (void)ftw;
  remove(path);
  return 0;
}

static void remove_tree(const char* path) { nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

/* Before the bundle variables are set, each one's value from before is kept in
 * PRELAUNCH_PREFIX + its name ("=" and the value, or empty when it was unset), as every step of
 * the bundle's launch chain does, so the programs the shell starts for the user get the
 * environment the user started the image with. Records inherited from elsewhere are not ours
 * and are dropped first. */
#define PRELAUNCH_PREFIX "PANE_PRELAUNCH_"
extern char** environ;

static void drop_inherited_records(void) {
  for (size_t i = 0; environ[i] != NULL;) {
    const char* entry = environ[i];
    const char* eq = strchr(entry, '=');
    if (strncmp(entry, PRELAUNCH_PREFIX, strlen(PRELAUNCH_PREFIX)) == 0 && eq != NULL) {
      char* name = strndup(entry, (size_t)(eq - entry));
      if (name == NULL || unsetenv(name) != 0) {
        free(name);
        i++;
        continue;
      }
      free(name);
    } else {
      i++;
    }
  }
}

static int set_keeping_prelaunch_value(const char* name, const char* value) {
  char* record = NULL;
  const char* old = getenv(name);
  if (asprintf(&record, "%s%s", PRELAUNCH_PREFIX, name) < 0) return -1;
  char* kept = NULL;
  int rc = asprintf(&kept, "%s%s", old != NULL ? "=" : "", old != NULL ? old : "") < 0 ? -1 : 0;
  if (rc == 0) rc = setenv(record, kept, 1);
  free(kept);
  free(record);
  return rc == 0 ? setenv(name, value, 1) : -1;
}

/* Starts APPDIR/AppRun with the bundle variables set. `drop_fd` (or -1) is closed in the
 * child before it starts: a child that held the FUSE device while its exec waits on the mount
 * would keep the mount alive after we are gone. */
/* AppRun's path and argument list, with the bundle variables set for it. */
static char** prepare_apprun(const struct image* image, const char* appdir, char** args) {
  char cwd[PATH_MAX];
  const char* owd = getcwd(cwd, sizeof cwd) != NULL ? cwd : "";
  char* apprun = NULL;
  if (asprintf(&apprun, "%s/AppRun", appdir) < 0) return NULL;
  drop_inherited_records();
  if (set_keeping_prelaunch_value("APPDIR", appdir) != 0 ||
      set_keeping_prelaunch_value("APPIMAGE", image->path) != 0 ||
      set_keeping_prelaunch_value("ARGV0", image->argv0) != 0 ||
      set_keeping_prelaunch_value("OWD", owd) != 0) {
    free(apprun);
    return NULL;
  }
  size_t count = 0;
  while (args[count] != NULL) count++;
  char** argv = calloc(count + 2, sizeof *argv);
  if (argv == NULL) {
    free(apprun);
    return NULL;
  }
  argv[0] = apprun;
  memcpy(argv + 1, args, count * sizeof *argv);
  return argv;
}

static pid_t start_apprun(const struct image* image, const char* appdir, char** args, int drop_fd) {
  char** argv = prepare_apprun(image, appdir, args);
  if (argv == NULL) return -1;
  char* apprun = argv[0];

  /* Held back until child_pid is set, so no signal falls between fork and that. */
  sigset_t block, old;
  handled_signals(&block);
  sigprocmask(SIG_BLOCK, &block, &old);
  pid_t pid = stop_signal != 0 ? -1 : fork();
  if (pid == 0) {
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, NULL);
    for (size_t i = 0; i < sizeof passed_signals / sizeof passed_signals[0]; i++) {
      sigaction(passed_signals[i], &dfl, NULL);
    }
    sigprocmask(SIG_SETMASK, &old, NULL);
    if (drop_fd >= 0) close(drop_fd);
    execv(apprun, argv);
    fprintf(stderr, "Cannot start %s: %s\n", apprun, strerror(errno));
    _exit(EXIT_CANNOT_START);
  }
  if (pid < 0 && stop_signal == 0) perror("fork");
  child_pid = pid > 0 ? pid : 0;
  sigprocmask(SIG_SETMASK, &old, NULL);
  free(argv);
  free(apprun);
  return pid;
}

static int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return EXIT_CANNOT_START;
}

static int wait_child(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return EXIT_CANNOT_START;
  }
  child_pid = 0;
  return exit_status_of(status);
}

/* Ends the child when its files can no longer be served: asked first, then told. */
static int end_child(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; i++) {
    int status;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) {
      child_pid = 0;
      return got == pid ? exit_status_of(status) : EXIT_CANNOT_START;
    }
    usleep(100 * 1000);
  }
  kill(pid, SIGKILL);
  return wait_child(pid);
}

static int run_extracted(const struct image* image, char** args) {
  char* dir = make_temp_folder(image, "extract");
  if (dir == NULL) return EXIT_CANNOT_START;
  int status = EXIT_CANNOT_START;
  int extracted = payload_extract(image->path, image->offset, dir, NULL, 0, PAYLOAD_MODES_AS_IS,
                                  NULL, &stop_signal);
  if (extracted == 0) {
    pid_t pid = start_apprun(image, dir, args, -1);
    if (pid > 0) status = wait_child(pid);
  }
  if (stop_signal != 0 && (extracted == PAYLOAD_CANCELLED || status == EXIT_CANNOT_START)) {
    status = stopped_status();
  }
  remove_tree(dir);
  free(dir);
  return status;
}

struct serving {
  pid_t pid;  /* the child whose end ends serving, or 0: only a signal does */
  int status; /* its exit status once it ended */
  int ended;
};

static int serving_should_stop(void* data) {
  struct serving* s = data;
  if (s->pid == 0) return stop_signal != 0;
  int status;
  pid_t got;
  do {
    got = waitpid(s->pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != s->pid) return 0;
  child_pid = 0;
  s->status = exit_status_of(status);
  s->ended = 1;
  return 1;
}

/* Runs AppRun from the user's copy of this build's bundle, in place of the runtime: nothing is
 * left to serve or clean up. Returns only when that cannot be done; `status` is then set when
 * the run must end with it, and left at -1 when the image should run from a mount instead. */
static void run_cached(const struct image* image, char** args, int* status) {
  char why[512];
  char* appdir = NULL;
  int in_use = -1;
  *status = -1;
  int rc = bundle_cache_prepare(image->path, image->offset, &stop_signal, &appdir, &in_use, why,
                                sizeof why);
  if (rc == PAYLOAD_CANCELLED || stop_signal != 0) {
    if (rc == 0) close(in_use);
    free(appdir);
    *status = stopped_status();
    return;
  }
  if (rc != 0) {
    fprintf(stderr, "Cannot keep a copy of the image (%s); running it from a mount\n", why);
    return;
  }
  char** argv = prepare_apprun(image, appdir, args);
  if (argv != NULL) execv(argv[0], argv);
  fprintf(stderr, "Cannot start %s/AppRun: %s\n", appdir, strerror(errno));
  *status = EXIT_CANNOT_START;
}

static int run_mounted(const struct image* image, char** args) {
  char why[512];
  char* dir = make_temp_folder(image, "mount");
  if (dir == NULL) return EXIT_CANNOT_START;
  struct payload_mount* mount = payload_mount(image->path, image->offset, dir, why, sizeof why);
  if (mount == NULL) {
    rmdir(dir);
    free(dir);
    if (stop_signal != 0) return stopped_status();
    fprintf(stderr, "Cannot mount the image (%s); extracting it to a temporary folder instead\n",
            why);
    return run_extracted(image, args);
  }
  int status = stop_signal != 0 ? stopped_status() : EXIT_CANNOT_START;
  pid_t pid = start_apprun(image, dir, args, payload_mount_fd(mount));
  if (pid > 0) {
    struct serving serving = {.pid = pid};
    if (payload_serve(mount, wake_pipe[0], serving_should_stop, &serving, why, sizeof why) != 0) {
      fprintf(stderr, "Cannot serve the image's files any more (%s); stopping it\n", why);
      payload_unmount(mount);
      mount = NULL;
      status = end_child(pid);
    } else {
      status = serving.status;
    }
  }
  if (mount != NULL) payload_unmount(mount);
  rmdir(dir);
  free(dir);
  return status;
}

/* --- Options ------------------------------------------------------------ */

static int print_section(const struct image* image, const char* name) {
  int fd = open(image->path, O_RDONLY | O_CLOEXEC);
  uint64_t offset = 0, size = 0;
  enum elf_payload_status st =
      fd < 0 ? ELF_PAYLOAD_READ_ERROR : elf_find_section(elf_read_fd, &fd, name, &offset, &size);
  char buf[1024] = {0};
  if (st == ELF_PAYLOAD_OK && size > sizeof buf - 1) size = sizeof buf - 1;
  if (st == ELF_PAYLOAD_OK && elf_read_fd(&fd, offset, buf, (size_t)size) != 0) {
    st = ELF_PAYLOAD_READ_ERROR;
  }
  if (fd >= 0) close(fd);
  if (st != ELF_PAYLOAD_OK) {
    fprintf(stderr, "Cannot read section %s of %s: %s\n", name, image->path, elf_payload_error(st));
    return 1;
  }
  printf("%s\n", buf);
  return 0;
}

static int opt_help(const struct image* image, char** rest) {
  (void)rest;
  printf(
      "Usage: %s [options] [arguments for the application]\n"
      "\n"
      "Runtime options:\n"
      "  --appimage-extract [pattern]  Extract the payload (or the entries matching\n"
      "                                pattern) into ./squashfs-root\n"
      "  --appimage-extract-and-run    Extract into a temporary folder, run, remove it\n"
      "  --appimage-help               Print this help\n"
      "  --appimage-mount              Mount the payload, print the mount point, wait\n"
      "  --appimage-offset             Print the payload's offset in the file\n"
      "  --appimage-signature          Print the signature section\n"
      "  --appimage-updateinformation  Print the update information section\n"
      "  --appimage-version            Print the runtime's version\n"
      "\n"
      "Environment: APPIMAGE_EXTRACT_AND_RUN=1 always extracts instead of mounting;\n"
      "TMPDIR chooses where mount points and extracted copies go.\n",
      image->argv0);
  return 0;
}

static int opt_version(const struct image* image, char** rest) {
  (void)image;
  (void)rest;
  printf("Image runtime version %s (type 2)\n", RUNTIME_VERSION);
  return 0;
}

static int opt_offset(const struct image* image, char** rest) {
  (void)rest;
  printf("%llu\n", (unsigned long long)image->offset);
  return 0;
}

static int opt_extract(const struct image* image, char** rest) {
  const char* pattern = rest[0];
  return payload_extract(image->path, image->offset, "squashfs-root", pattern, 1,
                         PAYLOAD_MODES_AS_IS, NULL, &stop_signal) == 0
             ? 0
             : 1;
}

static int opt_extract_and_run(const struct image* image, char** rest) {
  return run_extracted(image, rest);
}

static int opt_mount(const struct image* image, char** rest) {
  (void)rest;
  char why[512];
  char* dir = make_temp_folder(image, "mount");
  if (dir == NULL) return 1;
  struct payload_mount* mount = payload_mount(image->path, image->offset, dir, why, sizeof why);
  if (mount == NULL) {
    fprintf(stderr, "Cannot mount the image: %s\n", why);
    rmdir(dir);
    free(dir);
    return 1;
  }
  printf("%s\n", dir);
  fflush(stdout);
  struct serving until_signal = {.pid = 0};
  int rc = payload_serve(mount, wake_pipe[0], serving_should_stop, &until_signal, why, sizeof why);
  if (rc != 0) fprintf(stderr, "Cannot serve the image's files any more (%s)\n", why);
  payload_unmount(mount);
  rmdir(dir);
  free(dir);
  return rc == 0 ? 0 : 1;
}

static int opt_signature(const struct image* image, char** rest) {
  (void)rest;
  return print_section(image, ".sha256_sig");
}

static int opt_update_info(const struct image* image, char** rest) {
  (void)rest;
  return print_section(image, ".upd_info");
}

static const struct {
  const char* name;
  int (*run)(const struct image*, char** rest);
} options[] = {
    {"extract", opt_extract},
    {"extract-and-run", opt_extract_and_run},
    {"help", opt_help},
    {"mount", opt_mount},
    {"offset", opt_offset},
    {"signature", opt_signature},
    {"updateinformation", opt_update_info},
    {"version", opt_version},
};

int main(int argc, char** argv) {
  (void)argc;
  /* Lives as long as the process; every run path and option reads it. */
  static struct image image;
  image.argv0 = argv[0] != NULL ? argv[0] : "";
  image.path = realpath("/proc/self/exe", NULL);
  if (image.path == NULL) {
    fprintf(stderr, "Cannot find the image file: /proc/self/exe: %s\n", strerror(errno));
    return EXIT_CANNOT_START;
  }
  int fd = open(image.path, O_RDONLY | O_CLOEXEC);
  enum elf_payload_status st =
      fd < 0 ? ELF_PAYLOAD_READ_ERROR : elf_payload_offset(elf_read_fd, &fd, &image.offset);
  if (fd >= 0) close(fd);
  if (st != ELF_PAYLOAD_OK) {
    fprintf(stderr, "Cannot read the image %s: %s\n", image.path, elf_payload_error(st));
    return EXIT_CANNOT_START;
  }
  install_signals();

  char** args = argv[0] != NULL ? argv + 1 : argv;
  if (args[0] != NULL && strncmp(args[0], OPTION_PREFIX, strlen(OPTION_PREFIX)) == 0) {
    const char* name = args[0] + strlen(OPTION_PREFIX);
    for (size_t i = 0; i < sizeof options / sizeof options[0]; i++) {
      if (strcmp(options[i].name, name) == 0) return options[i].run(&image, args + 1);
    }
    fprintf(stderr, "Unknown runtime option %s; see %shelp\n", args[0], OPTION_PREFIX);
    return 1;
  }

  char why[512];
  if (payload_check(image.path, image.offset, why, sizeof why) != 0) {
    fprintf(stderr, "Cannot start the image: %s\n", why);
    return EXIT_CANNOT_START;
  }
  const char* always_extract = getenv("APPIMAGE_EXTRACT_AND_RUN");
  if (always_extract != NULL && strcmp(always_extract, "1") == 0) {
    return run_extracted(&image, args);
  }
  int status;
  run_cached(&image, args, &status);
  if (status >= 0) return status;
  return run_mounted(&image, args);
}
