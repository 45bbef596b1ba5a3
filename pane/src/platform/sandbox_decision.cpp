/*
 * Turns facts about the machine, gathered by the caller, into a yes or no on sandboxing web
 * content, with the reason for a no as text. bus_socket_folder cuts a D-Bus address down to the
 * folder holding its socket, which is what the bus checks in sandbox_refusal work on.
 * sandbox_refusal tests the facts in a fixed order and returns the first that fails, and
 * sandbox_notice puts such a reason into one printable line. No state is kept and no file is read.
 */
#include "platform/sandbox_decision.hpp"

#include <algorithm>

namespace pane::detail {
namespace {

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
    // Both digits must be there: in "bad%2" the percent sign sits at size - 2, so i + 2 equals the
    // size and the whole value is refused.
    if (i + 2 >= value.size()) return std::nullopt;
    int high = hex_value(value[i + 1]), low = hex_value(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> bus_socket_folder(std::string_view address) {
  address = address.substr(0, address.find(';'));
  if (!address.starts_with("unix:")) return std::nullopt;
  address.remove_prefix(5);
  while (!address.empty()) {
    std::string_view pair = address.substr(0, address.find(','));
    // The last pair has no comma after it, so pair.size() + 1 would exceed what is left; std::min
    // stops at the end, which also ends the loop.
    address.remove_prefix(std::min(address.size(), pair.size() + 1));
    if (!pair.starts_with("path=")) continue;
    // Unescaping comes after the split, so an escaped comma (%2c) stays part of the path.
    std::optional<std::string> path = unescape(pair.substr(5));
    if (!path || !path->starts_with('/')) return std::nullopt;
    std::size_t slash = path->rfind('/');
    return slash == 0 ? std::string("/") : path->substr(0, slash);
  }
  return std::nullopt;
}

std::optional<std::string> sandbox_refusal(const SandboxFacts& facts) {
  if (facts.flatpak_info_present && !facts.flatpak_info_mounted)
    return std::string(
        "/.flatpak-info exists outside a Flatpak sandbox, so the engine takes this "
        "machine for one and will not sandbox web content");
  if (!facts.bwrap_runnable) return "no runnable bwrap at " + facts.bwrap;
  if (!facts.proxy_runnable) return "no runnable xdg-dbus-proxy at " + facts.proxy;
  // The engine's bus proxy cannot start when the bus's folder is missing.
  if (facts.bus_folder && !facts.bus_folder_exists)
    return "the session bus folder " + *facts.bus_folder + " does not exist";
  if (facts.bus_folder && facts.bus_folder_resolved == "/")
    return "the session bus socket lies directly in " +
           (*facts.bus_folder == "/" ? std::string("/") : *facts.bus_folder + " (that is, /)") +
           ", which the sandbox would have to bind as the whole root";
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

}  // namespace pane::detail
