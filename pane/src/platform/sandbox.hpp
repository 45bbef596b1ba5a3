#pragma once

// The engine's sandbox for web content processes: namespaces, seccomp and a filtered bus
// proxy, run by bwrap. It is turned on only where a cheap trial shows it can start; otherwise
// pages run without it and one line on standard error says why.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace pane::detail {

// The folder of the session bus socket when `address` names one by path.
std::optional<std::string> bus_socket_folder(std::string_view address);

// What the probe found out.
struct SandboxFacts {
  std::string bwrap;
  bool bwrap_runnable = false;
  std::string proxy;
  bool proxy_runnable = false;
  std::optional<std::string> bus_folder;  // set when the bus address names a socket folder
  bool bus_folder_exists = true;
  // The engine makes its bus proxy's socket in the user's runtime folder (the cache folder
  // when no runtime folder is set), and binds folders under the configuration folder; bwrap
  // fails on those it cannot reach, and the page's process dies at once.
  std::string runtime_folder;
  bool runtime_folder_writable = true;
  std::string config_folder;
  bool config_folder_reachable = true;
  std::optional<std::string> trial_error;  // set when the trial could not run or failed
};

// Why the sandbox cannot start, or nothing when it can.
std::optional<std::string> sandbox_refusal(const SandboxFacts& facts);

// The one line on standard error when pages run without the sandbox.
std::string sandbox_notice(std::string_view reason);

// Starts the trial early, so that it runs while the toolkit starts.
void start_sandbox_probe();

// Turns the sandbox on for a new context before its first web process, with the bundle's
// folder readable inside, or says once why it stays off.
void apply_sandbox(WebKitWebContext* context, const std::optional<std::string>& bundle_dir);

}  // namespace pane::detail
