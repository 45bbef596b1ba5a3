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
#include <vector>

extern char** environ;

namespace pane::detail {
namespace {

// Where the engine starts its sandbox tools; the bundle's relocated engine keeps these paths,
// so an image uses the host's tools too.
constexpr const char* kBwrap = "/usr/bin/bwrap";
constexpr const char* kProxy = "/usr/bin/xdg-dbus-proxy";
// Enough of bwrap's complaint for one line.
constexpr std::size_t kMaxTrialOutput = 4096;
// Far more than a trial takes (a few milliseconds), so only a hung one reaches it.
constexpr std::chrono::seconds kTrialLimit{5};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bus address values escape bytes as %XX.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    int high = hex_value(value[i + 1]), low = hex_value(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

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

std::optional<std::string> bus_socket_folder(std::string_view address) {
  address = address.substr(0, address.find(';'));
  if (!address.starts_with("unix:")) return std::nullopt;
  address.remove_prefix(5);
  while (!address.empty()) {
    std::string_view pair = address.substr(0, address.find(','));
    address.remove_prefix(std::min(address.size(), pair.size() + 1));
    if (!pair.starts_with("path=")) continue;
    std::optional<std::string> path = unescape(pair.substr(5));
    if (!path || !path->starts_with('/')) return std::nullopt;
    std::size_t slash = path->rfind('/');
    return slash == 0 ? std::string("/") : path->substr(0, slash);
  }
  return std::nullopt;
}

std::optional<std::string> sandbox_refusal(const SandboxFacts& facts) {
  if (!facts.bwrap_runnable) return "no runnable bwrap at " + facts.bwrap;
  if (!facts.proxy_runnable) return "no runnable xdg-dbus-proxy at " + facts.proxy;
  // The engine's bus proxy cannot start when the bus's folder is missing.
  if (facts.bus_folder && !facts.bus_folder_exists)
    return "the session bus folder " + *facts.bus_folder + " does not exist";
  if (!facts.runtime_folder_writable)
    return "the runtime folder " + facts.runtime_folder + " is not writable";
  if (!facts.config_folder_reachable)
    return "the configuration folder " + facts.config_folder + " cannot be read";
  if (facts.trial_error) return facts.trial_error;
  return std::nullopt;
}

std::string sandbox_notice(std::string_view reason) {
  return "pane: web content runs without the engine's sandbox: " + std::string(reason) + "\n";
}

void start_sandbox_probe() {
  Probe& p = probe();
  if (p.started) return;
  p.started = true;
  p.facts.bwrap = kBwrap;
  p.facts.proxy = kProxy;
  p.facts.bwrap_runnable = runnable(p.facts.bwrap);
  p.facts.proxy_runnable = runnable(p.facts.proxy);
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    p.facts.bus_folder = bus_socket_folder(address);
    if (p.facts.bus_folder) p.facts.bus_folder_exists = is_folder(*p.facts.bus_folder);
  }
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
