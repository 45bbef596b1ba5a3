/*
 * Checks which folder resource_dir picks for executables placed in different layouts. The fixture
 * builds folder trees under a temporary root, and the tests compare the returned string with the
 * expected path. The order of the rules matters as much as each rule, so some layouts satisfy two
 * at once. The last test asks the kernel for the running program's path instead.
 */
#include "platform/resource_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pane {
namespace {
namespace fs = std::filesystem;

class ResourceDir : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pane-resource-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so tmpl names the new folder
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Made canonical because resource_dir returns canonical paths for the lib folder; a temporary
    // folder reached through a link would otherwise make equal places compare as different
    // strings.
    root_ = fs::canonical(tmpl);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the folders of `rel` and, when given, a file inside the last one.
  fs::path make(const std::string& rel, const char* file = nullptr) {
    fs::path dir = root_ / rel;
    fs::create_directories(dir);
    if (file != nullptr) std::ofstream(dir / file) << "# cache\n";
    return dir;
  }
  // No such file is created: the lookup uses only the folder part of the path.
  std::string exe(const std::string& rel) { return (root_ / rel / "vorix").string(); }

  fs::path root_;
};

TEST_F(ResourceDir, BuildOutputFolderIsItsOwnResourceFolder) {
  struct Case {
    const char* folder;
    bool with_cache;
    bool is_build_output;
  };
  // Only the parent or grandparent name counts. "target/x86_64-linux/release" has "target" as
  // grandparent and matches; "target/a/b/c" has it one level too high, and plain "target" has the
  // temporary root as parent, so both fall through.
  const Case cases[] = {
      {"target/debug", true, true},   {"target/x86_64-linux/release", true, true},
      {"target/debug", false, false}, {"build/debug", true, false},
      {"Target/debug", true, false},  {"target/a/b/c", true, false},
      {"target", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.with_cache ? " with cache" : " without cache"));
    // "target/debug" appears with and without the cache file; without this wipe the file from the
    // first case would still be there in the third.
    fs::remove_all(root_ / "target");
    fs::remove_all(root_ / "Target");
    fs::remove_all(root_ / "build");
    fs::path folder = make(c.folder, c.with_cache ? "CMakeCache.txt" : nullptr);
    std::string expected = c.is_build_output ? folder.string() : "/usr/lib/Vorix";
    EXPECT_EQ(resource_dir(exe(c.folder), std::nullopt, "Vorix"), expected);
  }
}

TEST_F(ResourceDir, BuildOutputRuleComesBeforeTheLibFolder) {
  fs::path folder = make("target/release", "CMakeCache.txt");
  // This is release/../lib/Vorix, which the second rule would return if it were tried first.
  make("target/lib/Vorix");
  EXPECT_EQ(resource_dir(exe("target/release"), "/mnt/app", "Vorix"), folder.string());
}

TEST_F(ResourceDir, ProductFolderBesideTheExecutableIsMadeCanonical) {
  make("opt/app/bin");
  fs::path lib = make("opt/app/lib/Vorix");
  EXPECT_EQ(resource_dir(exe("opt/app/bin"), "/mnt/app", "Vorix"), lib.string());

  // A link is followed to the real folder.
  fs::path real = make("elsewhere/res");
  // The bin folder must really exist, since canonical resolves "bin/.." on disk and fails when bin
  // is absent.
  make("linked/bin");
  fs::create_directories(root_ / "linked/lib");
  fs::create_directory_symlink(real, root_ / "linked/lib/Vorix");
  EXPECT_EQ(resource_dir(exe("linked/bin"), std::nullopt, "Vorix"), real.string());

  // The product name is matched as written.
  make("other/bin");
  make("other/lib/vorix");
  EXPECT_EQ(resource_dir(exe("other/bin"), std::nullopt, "Vorix"), "/usr/lib/Vorix");
}

TEST_F(ResourceDir, FallsBackOnTheBundleRootOrTheSystemLibFolder) {
  make("mnt/usr/bin");
  struct Case {
    std::optional<std::string> appdir;
    std::string expected;
  };
  // The expected folders are not created, so the fallback path comes back without a check that it
  // exists.
  const Case cases[] = {
      {"/tmp/.mount_VorixAbc", "/tmp/.mount_VorixAbc/usr/lib/Vorix"},
      {(root_ / "mnt").string(), (root_ / "mnt/usr/lib/Vorix").string()},
      {std::nullopt, "/usr/lib/Vorix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appdir.value_or("(no APPDIR)"));
    EXPECT_EQ(resource_dir(exe("mnt/usr/bin"), c.appdir, "Vorix"), c.expected);
  }
}

TEST_F(ResourceDir, UnknownExecutablePathIsAnError) {
  EXPECT_THROW(resource_dir(std::nullopt, "/mnt/app", "Vorix"), std::runtime_error);
  EXPECT_THROW(resource_dir(std::string(), std::nullopt, "Vorix"), std::runtime_error);
}

TEST(CurrentExecutablePath, NamesThisTestProgram) {
  std::optional<std::string> path = current_executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(fs::path(*path).is_absolute());
  // Compares the files themselves, not the spelling of their paths.
  EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

}  // namespace
}  // namespace pane
