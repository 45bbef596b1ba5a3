#include "platform/sandbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/sandbox_bookkeeping.hpp"

extern char** environ;

namespace pane::detail {
namespace {

// Where the engine starts its sandbox tools; the bundle's relocated engine keeps these paths,
// so an image uses the host's tools too.
constexpr const char* kBwrap = "/usr/bin/bwrap";
constexpr const char* kProxy = "/usr/bin/xdg-dbus-proxy";
// The file by which the engine decides that it runs inside a Flatpak sandbox.
constexpr const char* kFlatpakInfo = "/.flatpak-info";
// Enough of bwrap's complaint for one line.
constexpr std::size_t kMaxTrialOutput = 4096;
// Far more than a trial takes (a few milliseconds), so only a hung one reaches it.
constexpr std::chrono::seconds kTrialLimit{5};

std::string first_line(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
  return std::string(text.substr(0, text.find('\n')));
}

bool runnable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Whether `path` is a mount point of this process's mount namespace.
bool is_mount_point(std::string_view path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> table(std::fopen("/proc/self/mountinfo", "re"),
                                                      &std::fclose);
  if (!table) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, table.get()) != nullptr) {
    // id, parent, device, root, then the mount point (with spaces escaped, which "/" paths of
    // ours do not have).
    std::string_view rest(line);
    for (int field = 0; field < 4 && !rest.empty(); ++field)
      rest.remove_prefix(std::min(rest.size(), rest.find(' ') + 1));
    if (rest.substr(0, rest.find(' ')) == path) return true;
  }
  return false;
}

// A trial run of bwrap with the namespaces the engine asks for; inside it runs bwrap itself,
// which needs nothing the bundle or the host may lack.
std::vector<std::string> trial_command(const std::string& bwrap) {
  return {bwrap,
          "--ro-bind",
          "/",
          "/",
          "--dev",
          "/dev",
          "--proc",
          "/proc",
          "--unshare-pid",
          "--unshare-net",
          "--unshare-ipc",
          "--unshare-uts",
          "--",
          bwrap,
          "--version"};
}

// The probe runs once per process: started early, finished when the first context needs it.
struct Probe {
  bool started = false;
  SandboxFacts facts;
  pid_t pid = -1;
  int output = -1;  // the trial's standard error
  std::optional<bool> enabled;
};

Probe& probe() {
  static Probe p;
  return p;
}

void spawn_trial(Probe& p) {
  std::vector<std::string> command = trial_command(p.facts.bwrap);
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    p.facts.trial_error = std::string("could not run bwrap: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  int rc = posix_spawn(&p.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    p.pid = -1;
    p.facts.trial_error = std::string("could not run bwrap: ") + std::strerror(rc);
    return;
  }
  p.output = pipe_fds[0];
}

void finish_trial(Probe& p) {
  if (p.pid < 0) return;
  std::string text;
  char buffer[512];
  // The trial's standard error closes when it ends; a trial that hangs counts as failed.
  const auto deadline = std::chrono::steady_clock::now() + kTrialLimit;
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{p.output, POLLIN, 0};
    int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      timed_out = true;
      ::kill(p.pid, SIGKILL);
      break;
    }
    ssize_t n = ::read(p.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < kMaxTrialOutput) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(p.output);
  int status = 0;
  while (::waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
  }
  p.pid = -1;
  if (timed_out) {
    p.facts.trial_error = "bwrap did not finish its trial run";
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string why = first_line(text);
  if (why.empty())
    why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                              : "exit status " + std::to_string(WEXITSTATUS(status));
  p.facts.trial_error = "bwrap cannot start a sandbox here (" + why + ")";
}

// Without a runtime folder the engine's bookkeeping lands in the cache folder, which nothing
// empties: the folders of programs that are gone go now, this program's own at exit (a program
// that was killed leaves its folders to the next start).
std::string& bookkeeping_folder() {
  static std::string folder;
  return folder;
}

void remove_own_bookkeeping() {
  remove_bookkeeping(bookkeeping_folder(), ::getpid(), process_exists);
}

void tidy_bookkeeping() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return;
  bookkeeping_folder() = std::string(g_get_user_runtime_dir()) + "/.flatpak";
  remove_bookkeeping(bookkeeping_folder(), -1, process_exists);
  std::atexit(remove_own_bookkeeping);
}

bool decide(Probe& p) {
  if (p.enabled) return *p.enabled;
  if (!p.started) start_sandbox_probe();
  finish_trial(p);
  std::optional<std::string> reason = sandbox_refusal(p.facts);
  if (reason) {
    std::string line = sandbox_notice(*reason);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  p.enabled = !reason;
  return *p.enabled;
}

}  // namespace

void start_sandbox_probe() {
  Probe& p = probe();
  if (p.started) return;
  p.started = true;
  tidy_bookkeeping();
  p.facts.bwrap = kBwrap;
  p.facts.proxy = kProxy;
  p.facts.bwrap_runnable = runnable(p.facts.bwrap);
  p.facts.proxy_runnable = runnable(p.facts.proxy);
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    p.facts.bus_folder = bus_socket_folder(address);
    if (p.facts.bus_folder) {
      p.facts.bus_folder_exists = is_folder(*p.facts.bus_folder);
      p.facts.bus_folder_resolved = resolved(*p.facts.bus_folder);
    }
  }
  struct stat info {};
  p.facts.flatpak_info_present = ::lstat(kFlatpakInfo, &info) == 0;
  if (p.facts.flatpak_info_present) p.facts.flatpak_info_mounted = is_mount_point(kFlatpakInfo);
  // The same folders the engine picks; a missing configuration folder is fine (bwrap skips it).
  p.facts.runtime_folder = g_get_user_runtime_dir();
  p.facts.runtime_folder_writable = ::access(p.facts.runtime_folder.c_str(), W_OK | X_OK) == 0;
  p.facts.config_folder = g_get_user_config_dir();
  p.facts.config_folder_reachable =
      ::access(p.facts.config_folder.c_str(), X_OK) == 0 || errno == ENOENT;
  if (!sandbox_refusal(p.facts)) spawn_trial(p);
}

void apply_sandbox(WebKitWebContext* context, const std::optional<std::string>& bundle_dir) {
  if (!decide(probe())) return;
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The bundle's libraries, engine helpers, modules and data, read-only.
  if (bundle_dir && bundle_dir->starts_with('/') && is_folder(*bundle_dir))
    webkit_web_context_add_path_to_sandbox(context, bundle_dir->c_str(), TRUE);
}

}  // namespace pane::detail
