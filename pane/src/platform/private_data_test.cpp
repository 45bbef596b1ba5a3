/*
 * Runs secure_data_directory on real entries and reads modes, contents and messages back from
 * disk. The fixture gives each test a fresh temporary root, builds nothing else in it, and deletes
 * it afterwards. A test lays out its starting state under that root, makes the call, then compares
 * what the disk holds.
 */
#include "platform/private_data.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pane::detail {
namespace {
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  // lstat looks at the entry itself, so a link would give its own mode, not its target's.
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class PrivateData : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pane-private-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateData, NewDirectoryAndCookieFileArePrivate) {
  // Neither "share" nor the folder below it exists yet, so the call has to create both levels.
  const fs::path dir = root_ / "share" / "com.example.app";
  EXPECT_EQ(secure_data_directory(dir, dir / "cookies"), std::nullopt);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "cookies"), 0600u);
  EXPECT_EQ(fs::file_size(dir / "cookies"), 0u);
}

TEST_F(PrivateData, WiderModesFromAnOlderRunAreTightenedAndCookiesKept) {
  const fs::path dir = root_ / "data";
  fs::create_directory(dir);
  // Set by chmod because the mode given at creation is narrowed by the umask, which varies between
  // machines.
  chmod(dir.c_str(), 0755);
  { std::ofstream(dir / "cookies") << "# cookies\nkept\n"; }
  chmod((dir / "cookies").c_str(), 0644);
  secure_data_directory(dir, dir / "cookies");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "cookies"), 0600u);
  std::ifstream in(dir / "cookies");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "# cookies\nkept\n");
}

TEST_F(PrivateData, ALinkInPlaceOfTheCookieFileIsNotFollowed) {
  const fs::path dir = root_ / "data";
  fs::create_directory(dir);
  const fs::path elsewhere = root_ / "elsewhere";
  { std::ofstream(elsewhere) << "x"; }
  chmod(elsewhere.c_str(), 0644);
  fs::create_symlink(elsewhere, dir / "cookies");
  // The link makes opening the cookie file fail, but the directory was tightened before that step,
  // so 0700 is still expected.
  secure_data_directory(dir, dir / "cookies");
  EXPECT_EQ(mode_of(elsewhere), 0644u);
  EXPECT_EQ(mode_of(dir), 0700u);
}

// Checked through entries that refuse root too, so the run as root still sees the failures.
TEST_F(PrivateData, AFolderOrCookieFileThatCannotBeMadeIsNamedWithTheReason) {
  { std::ofstream(root_ / "plain-file") << "x"; }
  // A path through a regular file fails with ENOTDIR whatever the user's rights.
  const fs::path under_file = root_ / "plain-file" / "data";
  auto problem = secure_data_directory(under_file, under_file / "cookies");
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "cannot create " + under_file.string() + ": Not a directory");

  const fs::path dir = root_ / "data";
  fs::create_directories(dir / "cookies");  // a folder where the cookie file belongs
  problem = secure_data_directory(dir, dir / "cookies");
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "cannot write " + (dir / "cookies").string() + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(dir / "cookies"));
}

}  // namespace
}  // namespace pane::detail
