#pragma once

// Per-user folders: the XDG base directories, the user's special folders, and the folders
// named after the application identifier. Everything reads the process through an
// Environment, so the rules can be checked without touching the real one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pane {

struct Environment {
  // One variable's value, or nothing when unset.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The account database's home folder, used when HOME is unset or empty. May be empty.
  std::function<std::optional<std::string>()> account_home;

  static Environment process();
};

namespace xdg {

std::optional<std::string> home(const Environment& env);
// XDG_DATA_HOME, else ~/.local/share. The same for config (~/.config) and cache (~/.cache).
// A variable that is empty or not an absolute path is ignored, as the XDG rules say.
std::optional<std::string> data_home(const Environment& env);
std::optional<std::string> config_home(const Environment& env);
std::optional<std::string> cache_home(const Environment& env);
// XDG_RUNTIME_DIR; there is no fallback.
std::optional<std::string> runtime_dir(const Environment& env);
// XDG_BIN_HOME, else ~/.local/bin.
std::optional<std::string> bin_home(const Environment& env);
// TMPDIR, else /tmp.
std::string temp_dir(const Environment& env);

// A special folder from <config home>/user-dirs.dirs, by its name there ("DESKTOP", "MUSIC",
// "DOCUMENTS", "DOWNLOAD", "PICTURES", "PUBLICSHARE", "TEMPLATES", "VIDEOS").
std::optional<std::string> user_dir(const Environment& env, std::string_view name);
// The same lookup over the text of such a file. Values are "$HOME/..." or absolute paths in
// double quotes; a folder set to the home folder itself is switched off; the last line for a
// name wins.
std::optional<std::string> parse_user_dirs(std::string_view contents, std::string_view home,
                                           std::string_view name);

}  // namespace xdg

// Folders named after the application identifier.
std::optional<std::string> app_config_dir(const Environment& env, std::string_view identifier);
std::optional<std::string> app_data_dir(const Environment& env, std::string_view identifier);
std::optional<std::string> app_local_data_dir(const Environment& env, std::string_view identifier);
std::optional<std::string> app_cache_dir(const Environment& env, std::string_view identifier);
std::optional<std::string> app_log_dir(const Environment& env, std::string_view identifier);
// Where the web engine keeps its data when a window names no folder of its own.
std::optional<std::string> webview_data_dir(const Environment& env, std::string_view identifier);

// The folders a page can ask the path facility for, numbered as pages send them.
enum class BaseDirectory : std::uint8_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Runtime,
  Template,
  Video,
  Resource,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Temp,
};

std::optional<BaseDirectory> base_directory_from_code(std::int64_t code);

// What resolving a base directory needs beyond the environment.
struct DirContext {
  Environment env;
  std::string identifier;
  std::string product_name;
  std::optional<std::string> executable;  // recorded at start-up
  std::optional<std::string> appdir;      // recorded at start-up
};

// The folder's path. Throws std::runtime_error ("unknown path" when the environment gives
// no answer).
std::string resolve_base_directory(BaseDirectory dir, const DirContext& context);

}  // namespace pane
