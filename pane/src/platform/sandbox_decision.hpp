#pragma once

// Whether the engine's sandbox for web content can be turned on, from facts about the machine;
// engine-free, so the decision can be tested as a table.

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
  // The bus folder with links resolved: the engine binds it into its bus proxy's sandbox, so
  // "/" would put the whole root there, writable, and the engine writes into it.
  std::string bus_folder_resolved;
  // The engine makes its bus proxy's socket in the user's runtime folder (the cache folder
  // when no runtime folder is set), and binds folders under the configuration folder; bwrap
  // fails on those it cannot reach, and the page's process dies at once.
  std::string runtime_folder;
  bool runtime_folder_writable = true;
  std::string config_folder;
  bool config_folder_reachable = true;
  // The engine takes a machine with this file for a Flatpak sandbox and then starts web
  // content without one of its own; a real Flatpak sandbox mounts the file there.
  bool flatpak_info_present = false;
  bool flatpak_info_mounted = false;
  std::optional<std::string> trial_error;  // set when the trial could not run or failed
};

// Why the sandbox cannot start, or nothing when it can.
std::optional<std::string> sandbox_refusal(const SandboxFacts& facts);

// The one line on standard error when pages run without the sandbox.
std::string sandbox_notice(std::string_view reason);

}  // namespace pane::detail
