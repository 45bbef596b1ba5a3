/*
 * Builds a throwaway tree in the system's temp directory and checks which module directory
 * extension_dir_for gives for executables placed at different depths in it.
 */
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pane::detail {
namespace {

namespace fs = std::filesystem;

TEST(Bridge, FindsItsModuleRelativeToTheExecutable) {
  fs::path root = fs::temp_directory_path() / ("pane-bridge-test-" + std::to_string(getpid()));
  // A tree left behind by an earlier process with the same id could hold a module and fail the
  // first check.
  fs::remove_all(root);
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "build/engine");
  fs::create_directories(root / "build/bench/shell");
  // No module yet: nothing is found.
  EXPECT_FALSE(extension_dir_for((root / "usr/bin/app").string()));

  // One byte is enough, as the lookup is tested on paths and nothing loads the module.
  for (const char* lib : {"usr/lib/pane/web-extensions", "build/lib/pane/web-extensions"}) {
    fs::create_directories(root / lib);
    std::ofstream(root / lib / "pane_web_extension.so") << "x";
  }
  EXPECT_EQ(extension_dir_for((root / "usr/bin/app").string()),
            (root / "usr/lib/pane/web-extensions").string());
  EXPECT_EQ(extension_dir_for((root / "build/engine/shell").string()),
            (root / "build/lib/pane/web-extensions").string());
  // One level deeper than build/engine, with the same build/lib expected.
  EXPECT_EQ(extension_dir_for((root / "build/bench/shell/bench").string()),
            (root / "build/lib/pane/web-extensions").string());
  EXPECT_FALSE(extension_dir_for("relative/app"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace pane::detail
