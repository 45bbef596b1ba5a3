/*
 * Works out per-user folders from environment variables, the account database and the
 * user-dirs.dirs file. The xdg functions find the base folders, each taking its variable first and
 * then, where there is one, a fallback under home; the application folders append the identifier
 * to those. resolve_base_directory picks a function from one table by enum value and turns a
 * missing answer into an exception, while the functions below it pass an empty optional along.
 * Paths are put together as text, and no folder is created or checked for existence.
 */
#include "platform/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/resource_dir.hpp"

namespace pane {
namespace {

using Path = std::optional<std::string>;

// Adds a slash only where base lacks one: "/home/u" and "fonts" give "/home/u/fonts", while "/"
// and "fonts" give "/fonts". An empty base counts as the root.
std::string join(std::string_view base, std::string_view tail) {
  std::string out(base);
  if (out.empty() || out.back() != '/') out += '/';
  out += tail;
  return out;
}

// An unknown base gives an unknown child, so callers can chain lookups without testing each step.
Path child(const Path& base, std::string_view tail) {
  if (!base) return std::nullopt;
  return join(*base, tail);
}

// An XDG variable counts only when it holds an absolute path.
Path absolute_variable(const Environment& env, std::string_view name) {
  if (!env.variable) return std::nullopt;
  Path value = env.variable(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

// Home is looked up only when the variable gives no usable path, so a valid XDG variable works
// even for a user without a home folder.
Path xdg_or_home(const Environment& env, std::string_view name, std::string_view fallback) {
  if (Path value = absolute_variable(env, name)) return value;
  return child(xdg::home(env), fallback);
}

Path account_home_from_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit, and the buffer then gets a fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves found null, so
  // both have to be tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] == '\0')
    return std::nullopt;
  // pw_dir points into buffer, which is freed on return, so the text is copied out.
  return std::string(found->pw_dir);
}

std::string_view trim(std::string_view s) {
  // The carriage return is included so that a file with Windows line endings still has its closing
  // quote last on the line.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Inside double quotes a backslash keeps the next character as it is.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to protect and is kept as an ordinary character.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Stops at one character so that "/" itself survives.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Path user_special(const DirContext& c, std::string_view name) { return xdg::user_dir(c.env, name); }

Path app_dir(const Path& base, std::string_view identifier) { return child(base, identifier); }

using Resolver = Path (*)(const DirContext&);
// Both base_directory_from_code and resolve_base_directory search this table by value, so the
// order of rows is free, but an enum value without a row is unknown to both. A lambda whose body
// returns something other than Path has to spell out the return type, as Temp does, or it would
// not convert to Resolver.
const std::pair<BaseDirectory, Resolver> kResolvers[] = {
    {BaseDirectory::Audio, [](const DirContext& c) { return user_special(c, "MUSIC"); }},
    {BaseDirectory::Cache, [](const DirContext& c) { return xdg::cache_home(c.env); }},
    {BaseDirectory::Config, [](const DirContext& c) { return xdg::config_home(c.env); }},
    {BaseDirectory::Data, [](const DirContext& c) { return xdg::data_home(c.env); }},
    {BaseDirectory::LocalData, [](const DirContext& c) { return xdg::data_home(c.env); }},
    {BaseDirectory::Document, [](const DirContext& c) { return user_special(c, "DOCUMENTS"); }},
    {BaseDirectory::Download, [](const DirContext& c) { return user_special(c, "DOWNLOAD"); }},
    {BaseDirectory::Picture, [](const DirContext& c) { return user_special(c, "PICTURES"); }},
    {BaseDirectory::Public, [](const DirContext& c) { return user_special(c, "PUBLICSHARE"); }},
    {BaseDirectory::Runtime, [](const DirContext& c) { return xdg::runtime_dir(c.env); }},
    {BaseDirectory::Template, [](const DirContext& c) { return user_special(c, "TEMPLATES"); }},
    {BaseDirectory::Video, [](const DirContext& c) { return user_special(c, "VIDEOS"); }},
    {BaseDirectory::Resource,
     [](const DirContext& c) -> Path {
       return resource_dir(c.executable, c.appdir, c.product_name);
     }},
    {BaseDirectory::AppConfig,
     [](const DirContext& c) { return app_config_dir(c.env, c.identifier); }},
    {BaseDirectory::AppData, [](const DirContext& c) { return app_data_dir(c.env, c.identifier); }},
    {BaseDirectory::AppLocalData,
     [](const DirContext& c) { return app_local_data_dir(c.env, c.identifier); }},
    {BaseDirectory::AppCache,
     [](const DirContext& c) { return app_cache_dir(c.env, c.identifier); }},
    {BaseDirectory::AppLog, [](const DirContext& c) { return app_log_dir(c.env, c.identifier); }},
    {BaseDirectory::Desktop, [](const DirContext& c) { return user_special(c, "DESKTOP"); }},
    {BaseDirectory::Executable, [](const DirContext& c) { return xdg::bin_home(c.env); }},
    {BaseDirectory::Font,
     [](const DirContext& c) { return child(xdg::data_home(c.env), "fonts"); }},
    {BaseDirectory::Home, [](const DirContext& c) { return xdg::home(c.env); }},
    {BaseDirectory::Temp, [](const DirContext& c) -> Path { return xdg::temp_dir(c.env); }},
};

}  // namespace

Environment Environment::process() {
  return Environment{
      [](std::string_view name) -> Path {
        // getenv needs a terminating zero, which a string_view does not promise, hence the
        // temporary string.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      account_home_from_database,
  };
}

namespace xdg {

// Unlike the XDG variables, HOME is taken even when it is not an absolute path; just an unset or
// empty one leads to the account database.
Path home(const Environment& env) {
  if (env.variable) {
    if (Path value = env.variable("HOME"); value && !value->empty()) return value;
  }
  if (env.account_home) return env.account_home();
  return std::nullopt;
}

Path data_home(const Environment& env) { return xdg_or_home(env, "XDG_DATA_HOME", ".local/share"); }
Path config_home(const Environment& env) { return xdg_or_home(env, "XDG_CONFIG_HOME", ".config"); }
Path cache_home(const Environment& env) { return xdg_or_home(env, "XDG_CACHE_HOME", ".cache"); }
Path runtime_dir(const Environment& env) { return absolute_variable(env, "XDG_RUNTIME_DIR"); }
Path bin_home(const Environment& env) { return xdg_or_home(env, "XDG_BIN_HOME", ".local/bin"); }

// Always has an answer, and like HOME a relative TMPDIR is passed on as it stands.
std::string temp_dir(const Environment& env) {
  Path value = env.variable ? env.variable("TMPDIR") : std::nullopt;
  if (!value || value->empty()) return "/tmp";
  return *value;
}

// Goes through the text line by line and lets later matches overwrite result. For MUSIC and home
// "/home/u", the line XDG_MUSIC_DIR="$HOME/Music/" passes the key test, loses its quotes, is
// joined to home as "/home/u/Music/" and ends as "/home/u/Music". Lines that do not fit the format
// are skipped and leave an earlier result in place.
Path parse_user_dirs(std::string_view contents, std::string_view home, std::string_view name) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  Path result;
  while (!contents.empty()) {
    std::size_t end = contents.find('\n');
    std::string_view line = trim(contents.substr(0, end));
    // A last line without a newline gives npos, and npos + 1 would wrap to 0 and read the same
    // text for ever.
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
    std::string_view value = trim(line.substr(eq + 1));
    // The length test is needed because a lone quote is both the first and the last character, and
    // size - 2 would then wrap around.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // Compared before unescaping, so an escaped dollar sign does not count as a reference to home.
    if (value == "$HOME" || value == "$HOME/") {
      result.reset();  // pointing a folder at the home folder switches it off
    } else if (value.starts_with("$HOME/")) {
      // Six is the length of "$HOME/"; join puts the slash back, or reuses the one home already
      // ends with.
      result = without_trailing_slashes(join(home, unescape(value.substr(6))));
    } else if (value.starts_with('/')) {
      result = without_trailing_slashes(unescape(value));
    }
  }
  return result;
}

// Needs home even when XDG_CONFIG_HOME locates the file, because the values in it may be relative
// to home. A missing file gives no answer rather than a default folder name.
Path user_dir(const Environment& env, std::string_view name) {
  Path home_dir = home(env);
  Path config = config_home(env);
  if (!home_dir || !config) return std::nullopt;
  std::ifstream file(join(*config, "user-dirs.dirs"), std::ios::binary);
  if (!file) return std::nullopt;
  std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse_user_dirs(contents, *home_dir, name);
}

}  // namespace xdg

Path app_config_dir(const Environment& env, std::string_view identifier) {
  return app_dir(xdg::config_home(env), identifier);
}
Path app_data_dir(const Environment& env, std::string_view identifier) {
  return app_dir(xdg::data_home(env), identifier);
}
Path app_local_data_dir(const Environment& env, std::string_view identifier) {
  return app_dir(xdg::data_home(env), identifier);
}
Path app_cache_dir(const Environment& env, std::string_view identifier) {
  return app_dir(xdg::cache_home(env), identifier);
}
// Logs go in a subfolder of the local data folder, for example /home/u/.local/share/app.id/logs
// for the identifier "app.id".
Path app_log_dir(const Environment& env, std::string_view identifier) {
  return child(app_local_data_dir(env, identifier), "logs");
}
// Gives the same folder as app_data_dir and app_local_data_dir, so the engine's files sit beside
// the application's own.
Path webview_data_dir(const Environment& env, std::string_view identifier) {
  return app_dir(xdg::data_home(env), identifier);
}

std::optional<BaseDirectory> base_directory_from_code(std::int64_t code) {
  for (const auto& [dir, resolver] : kResolvers) {
    // The enum is widened instead of narrowing the code: cut down to the enum's 8 bits, 257 would
    // become 1 and pass for Audio.
    if (static_cast<std::int64_t>(dir) == code) return dir;
  }
  return std::nullopt;
}

std::string resolve_base_directory(BaseDirectory dir, const DirContext& context) {
  for (const auto& [entry, resolver] : kResolvers) {
    if (entry != dir) continue;
    if (Path path = resolver(context)) return *path;
    // Values are not repeated in the table, so a resolver without an answer ends the search and
    // shares the exception below with a value that has no row.
    break;
  }
  throw std::runtime_error("unknown path");
}

}  // namespace pane
