/*
 * Starts other programs with the environment the user had before the launch chain changed it.
 * PANE_PRELAUNCH_ records hold the earlier values: an empty record means the variable was unset,
 * and one starting with '=' carries its old value. user_environment collects the records before it
 * filters, because a record may stand before or after its variable. launch_detached passes the
 * result to GLib.
 */
#include "pane/desktop_launch.hpp"

#include <glib.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace pane {
namespace {

constexpr std::string_view kRecordPrefix = "PANE_PRELAUNCH_";

// An entry without '=' is returned whole, which is how the caller recognises it.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> user_environment(const std::vector<std::string>& environment) {
  // NAME -> its value from before the launch chain, or nothing when it was unset.
  std::map<std::string, std::optional<std::string>, std::less<>> kept;
  for (const std::string& entry : environment) {
    std::string_view name = name_of(entry);
    if (!name.starts_with(kRecordPrefix) || name.size() == kRecordPrefix.size() ||
        name.size() == entry.size()) {
      continue;
    }
    // The first '=' ends the name: "PANE_PRELAUNCH_X==a=b:c" leaves the record "=a=b:c", so X gets
    // back "a=b:c".
    std::string_view record = std::string_view(entry).substr(name.size() + 1);
    std::string variable(name.substr(kRecordPrefix.size()));
    if (record.empty()) {
      kept[variable] = std::nullopt;
    } else if (record.front() == '=') {
      kept[variable] = std::string(record.substr(1));
    }
    // Any other record text is not ours; the variable is left as it is.
  }

  std::vector<std::string> result;
  for (const std::string& entry : environment) {
    std::string_view name = name_of(entry);
    if (name.starts_with(kRecordPrefix)) continue;
    // The current value goes even when an old one returns below, so a name is not listed twice.
    if (kept.contains(name)) continue;
    result.push_back(entry);
  }
  for (const auto& [name, value] : kept) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

std::vector<std::string> user_environment() {
  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) environment.emplace_back(*e);
  return user_environment(environment);
}

void launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("nothing to start");
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  // envp points into these strings, so they must outlive the spawn call.
  std::vector<std::string> environment = user_environment();
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  // setsid runs in the child before the program starts and gives it a session of its own. A failed
  // start is reported here, but the program's later exit status is not.
  const gboolean ok = g_spawn_async(
      nullptr, raw.data(), envp.data(), flags, +[](gpointer) { setsid(); }, nullptr, nullptr,
      &error);
  if (!ok) {
    std::string message = "failed to start " + argv.front() + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
}

void open_with_default_handler(const std::string& target) { launch_detached({"xdg-open", target}); }

}  // namespace pane
