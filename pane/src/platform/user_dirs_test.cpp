/*
 * Checks how per-user folders are derived from environment variables, the account's home and the
 * user-dirs.dirs file, independent of the machine's own settings. fake() builds an Environment
 * over a map, and table-driven tests run it through the app folder functions and
 * resolve_base_directory. The BaseDirectories fixture adds a real special-folders file, which a
 * test reaches by pointing XDG_CONFIG_HOME at its directory. The last test alone reads the
 * process's real environment.
 */
#include "platform/user_dirs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace pane {
namespace {
namespace fs = std::filesystem;

constexpr const char* kId = "com.tolvane.vorix";
using Vars = std::map<std::string, std::string, std::less<>>;

// Builds an Environment whose lookups see nothing but the two arguments. Both are captured by
// value, so it stays valid after they are gone. By default the account has no known home, which
// leaves HOME as the sole source.
Environment fake(Vars vars, std::optional<std::string> account_home = std::nullopt) {
  return Environment{
      [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        // A variable set to the empty string comes back as an empty value, not as nullopt, so the
        // code under test has to deal with emptiness itself.
        return it->second;
      },
      [account_home] { return account_home; },
  };
}

std::string or_none(const std::optional<std::string>& path) { return path.value_or("(none)"); }

TEST(UserDirs, AppFoldersFollowTheXdgVariablesAndTheirFallbacks) {
  struct Case {
    const char* label;
    Vars vars;
    std::optional<std::string> account_home;
    // One data column serves three functions, since web view, app and local app data share a
    // folder; log is that folder plus /logs.
    const char *data, *config, *cache, *log;
  };
  // A variable counts only when it holds an absolute path: rel/data, an empty string and ~/.cache
  // (the tilde is not expanded) fall back to the home-based default. A trailing slash must not
  // double up, so /x/config/ gives /x/config/com.tolvane.vorix. An empty HOME yields to the
  // account home like an unset one. Without a home, XDG_CACHE_HOME=/c still resolves the cache
  // while data, config and logs stay unresolved.
  const Case cases[] = {
      {"home only",
       {{"HOME", "/home/u"}},
       std::nullopt,
       "/home/u/.local/share/com.tolvane.vorix",
       "/home/u/.config/com.tolvane.vorix",
       "/home/u/.cache/com.tolvane.vorix",
       "/home/u/.local/share/com.tolvane.vorix/logs"},
      {"home with trailing slash",
       {{"HOME", "/home/u/"}},
       std::nullopt,
       "/home/u/.local/share/com.tolvane.vorix",
       "/home/u/.config/com.tolvane.vorix",
       "/home/u/.cache/com.tolvane.vorix",
       "/home/u/.local/share/com.tolvane.vorix/logs"},
      {"all three variables",
       {{"HOME", "/home/u"},
        {"XDG_DATA_HOME", "/x/data"},
        {"XDG_CONFIG_HOME", "/x/config/"},
        {"XDG_CACHE_HOME", "/x/cache"}},
       std::nullopt,
       "/x/data/com.tolvane.vorix",
       "/x/config/com.tolvane.vorix",
       "/x/cache/com.tolvane.vorix",
       "/x/data/com.tolvane.vorix/logs"},
      {"relative and empty variables are ignored",
       {{"HOME", "/home/u"},
        {"XDG_DATA_HOME", "rel/data"},
        {"XDG_CONFIG_HOME", ""},
        {"XDG_CACHE_HOME", "~/.cache"}},
       std::nullopt,
       "/home/u/.local/share/com.tolvane.vorix",
       "/home/u/.config/com.tolvane.vorix",
       "/home/u/.cache/com.tolvane.vorix",
       "/home/u/.local/share/com.tolvane.vorix/logs"},
      {"account home when HOME is unset",
       {},
       "/var/acct",
       "/var/acct/.local/share/com.tolvane.vorix",
       "/var/acct/.config/com.tolvane.vorix",
       "/var/acct/.cache/com.tolvane.vorix",
       "/var/acct/.local/share/com.tolvane.vorix/logs"},
      {"account home when HOME is empty",
       {{"HOME", ""}},
       "/var/acct",
       "/var/acct/.local/share/com.tolvane.vorix",
       "/var/acct/.config/com.tolvane.vorix",
       "/var/acct/.cache/com.tolvane.vorix",
       "/var/acct/.local/share/com.tolvane.vorix/logs"},
      {"no home, one variable",
       {{"XDG_CACHE_HOME", "/c"}},
       std::nullopt,
       "(none)",
       "(none)",
       "/c/com.tolvane.vorix",
       "(none)"},
      {"nothing at all", {}, std::nullopt, "(none)", "(none)", "(none)", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Environment env = fake(c.vars, c.account_home);
    EXPECT_EQ(or_none(webview_data_dir(env, kId)), c.data);
    EXPECT_EQ(or_none(app_data_dir(env, kId)), c.data);
    EXPECT_EQ(or_none(app_local_data_dir(env, kId)), c.data);
    EXPECT_EQ(or_none(app_config_dir(env, kId)), c.config);
    EXPECT_EQ(or_none(app_cache_dir(env, kId)), c.cache);
    EXPECT_EQ(or_none(app_log_dir(env, kId)), c.log);
  }
}

TEST(UserDirs, ParsesTheSpecialFoldersFile) {
  // One text packs the syntax cases together: spaces around key and equals sign, a trailing tab, a
  // CRLF ending, escapes inside quotes, a commented-out entry, repeated keys and a last line
  // without a newline.
  const char* file =
      "# written by the user-dirs tool\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_DOWNLOAD_DIR = \"$HOME/Down loads/\"\t\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\r\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/a\\\"b\\\\c\"\n"
      "XDG_PICTURES_DIR=$HOME/Pictures\n"
      "XDG_DOCUMENTS_DIR=\"relative/Docs\"\n"
      "#XDG_EXTRA_DIR=\"$HOME/Extra\"\n"
      "XDG_TWICE_DIR=\"$HOME/first\"\n"
      "XDG_TWICE_DIR=\"$HOME/second\"\n"
      "XDG_OFF_DIR=\"$HOME/on\"\n"
      "XDG_OFF_DIR=\"$HOME/\"\n"
      "XDG_desktop_DIR=\"$HOME/lower\"";
  struct Case {
    const char* name;
    const char* path;
  };
  // A value must be quoted and start with $HOME or a slash. Escapes are undone, so VIDEOS ends in
  // a plain quote and a single backslash. The last entry for a key wins: TWICE gives second, and
  // OFF is switched off by its later $HOME/ line. Names are case-sensitive, so desktop and DESKTOP
  // are separate keys.
  const Case cases[] = {
      {"DESKTOP", "/home/u/Desktop"},
      {"DOWNLOAD", "/home/u/Down loads"},
      {"MUSIC", "/srv/music"},
      {"PUBLICSHARE", "(none)"},  // pointed at the home folder: switched off
      {"TEMPLATES", "(none)"},
      {"VIDEOS", "/home/u/a\"b\\c"},
      {"PICTURES", "(none)"},   // unquoted
      {"DOCUMENTS", "(none)"},  // neither $HOME nor absolute
      {"EXTRA", "(none)"},
      {"TWICE", "/home/u/second"},
      {"OFF", "(none)"},
      {"desktop", "/home/u/lower"},
      {"MISSING", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(or_none(xdg::parse_user_dirs(file, "/home/u", c.name)), c.path);
  }
  EXPECT_EQ(or_none(xdg::parse_user_dirs("", "/home/u", "DESKTOP")), "(none)");
}

class BaseDirectories : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and config_ is taken
    // from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "pane-dirs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    config_ = tmpl;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it. VIDEOS alone is absolute, to cover an entry outside the home.
    std::ofstream(config_ / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n"
           "XDG_TEMPLATES_DIR=\"$HOME/Tpl\"\nXDG_PUBLICSHARE_DIR=\"$HOME/Pub\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
           "XDG_PICTURES_DIR=\"$HOME/Pics\"\nXDG_VIDEOS_DIR=\"/media/videos\"\n";
  }
  void TearDown() override { fs::remove_all(config_); }

  // No account home is passed on, so a context without HOME has no home at all. The file from
  // SetUp takes effect only if vars sets XDG_CONFIG_HOME to config_.
  DirContext context(Vars vars) const {
    return DirContext{fake(std::move(vars)), kId, "Vorix", "/opt/nowhere/bin/vorix",
                      "/tmp/.mount_Vorix"};
  }

  fs::path config_;
};

TEST_F(BaseDirectories, EveryCodeResolves) {
  const std::string config = config_.string();
  DirContext ctx = context(
      {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", config}, {"XDG_RUNTIME_DIR", "/run/user/1000"}});
  struct Case {
    std::int64_t code;
    BaseDirectory dir;
    std::string path;
  };
  // Pins the number of each folder, so reordering the enum cannot silently change what a code
  // means. Codes such as 1 and 6 come from the file, others from variables or their fallbacks.
  // Resource is built from the mount path, not from the executable's /opt/nowhere.
  const Case cases[] = {
      {1, BaseDirectory::Audio, "/home/u/Music"},
      {2, BaseDirectory::Cache, "/home/u/.cache"},
      {3, BaseDirectory::Config, config},
      {4, BaseDirectory::Data, "/home/u/.local/share"},
      {5, BaseDirectory::LocalData, "/home/u/.local/share"},
      {6, BaseDirectory::Document, "/home/u/Docs"},
      {7, BaseDirectory::Download, "/home/u/Dl"},
      {8, BaseDirectory::Picture, "/home/u/Pics"},
      {9, BaseDirectory::Public, "/home/u/Pub"},
      {10, BaseDirectory::Runtime, "/run/user/1000"},
      {11, BaseDirectory::Template, "/home/u/Tpl"},
      {12, BaseDirectory::Video, "/media/videos"},
      {13, BaseDirectory::Resource, "/tmp/.mount_Vorix/usr/lib/Vorix"},
      {14, BaseDirectory::AppConfig, config + "/com.tolvane.vorix"},
      {15, BaseDirectory::AppData, "/home/u/.local/share/com.tolvane.vorix"},
      {16, BaseDirectory::AppLocalData, "/home/u/.local/share/com.tolvane.vorix"},
      {17, BaseDirectory::AppCache, "/home/u/.cache/com.tolvane.vorix"},
      {18, BaseDirectory::AppLog, "/home/u/.local/share/com.tolvane.vorix/logs"},
      {19, BaseDirectory::Desktop, "/home/u/Desk"},
      {20, BaseDirectory::Executable, "/home/u/.local/bin"},
      {21, BaseDirectory::Font, "/home/u/.local/share/fonts"},
      {22, BaseDirectory::Home, "/home/u"},
      {23, BaseDirectory::Temp, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(base_directory_from_code(c.code), c.dir);
    EXPECT_EQ(resolve_base_directory(c.dir, ctx), c.path);
  }
  // The neighbours of the range 1 to 23 are rejected, and so are values that would wrap if cut to
  // eight bits: 269 would become 13, which is Resource.
  for (std::int64_t code : {-1, 0, 24, 256, 269}) {
    EXPECT_EQ(base_directory_from_code(code), std::nullopt) << code;
  }
}

TEST_F(BaseDirectories, VariablesOverrideTheirFallbacks) {
  DirContext ctx = context({{"HOME", "/home/u"},
                            {"XDG_DATA_HOME", "/d"},
                            {"XDG_BIN_HOME", "/b"},
                            {"TMPDIR", "/var/tmp/x"}});
  EXPECT_EQ(resolve_base_directory(BaseDirectory::Font, ctx), "/d/fonts");
  EXPECT_EQ(resolve_base_directory(BaseDirectory::Executable, ctx), "/b");
  EXPECT_EQ(resolve_base_directory(BaseDirectory::Temp, ctx), "/var/tmp/x");
  // An empty TMPDIR counts as unset, and /tmp needs no home folder.
  EXPECT_EQ(resolve_base_directory(BaseDirectory::Temp, context({{"TMPDIR", ""}})), "/tmp");
}

TEST_F(BaseDirectories, UnresolvableFoldersAreErrors) {
  // With no variables and no account home even Runtime fails: it has no fallback, unlike Temp.
  DirContext homeless = context({});
  for (BaseDirectory dir : {BaseDirectory::Home, BaseDirectory::Runtime, BaseDirectory::Desktop,
                            BaseDirectory::AppData, BaseDirectory::Font, BaseDirectory::Audio}) {
    SCOPED_TRACE(static_cast<int>(dir));
    try {
      (void)resolve_base_directory(dir, homeless);
      ADD_FAILURE() << "resolved without a home folder";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "unknown path");
    }
  }
  // No special-folders file: special folders are unknown, the rest still resolves.
  DirContext no_file = context({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/nonexistent/cfg"}});
  EXPECT_THROW(resolve_base_directory(BaseDirectory::Desktop, no_file), std::runtime_error);
  EXPECT_EQ(resolve_base_directory(BaseDirectory::AppConfig, no_file),
            "/nonexistent/cfg/com.tolvane.vorix");

  DirContext no_exe = context({{"HOME", "/home/u"}});
  // Resource needs the executable path even though the context still carries a mount path.
  no_exe.executable.reset();
  EXPECT_THROW(resolve_base_directory(BaseDirectory::Resource, no_exe), std::runtime_error);
}

TEST(Environment, ProcessEnvironmentReadsTheRealOne) {
  Environment env = Environment::process();
  // Set after env was created, so the lookup must read the live environment and not a snapshot
  // taken in process().
  ASSERT_EQ(setenv("PANE_USER_DIRS_TEST", "value", 1), 0);
  EXPECT_EQ(env.variable("PANE_USER_DIRS_TEST"), "value");
  ASSERT_EQ(unsetenv("PANE_USER_DIRS_TEST"), 0);
  EXPECT_EQ(env.variable("PANE_USER_DIRS_TEST"), std::nullopt);
  std::optional<std::string> account = env.account_home();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->front(), '/');
}

}  // namespace
}  // namespace pane
