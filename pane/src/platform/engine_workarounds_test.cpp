/*
 * Checks the search for a GPU render node against a temporary folder, with plain files standing in
 * for device nodes, since only the name and read-write access are tested.
 */
#include "platform/engine_workarounds.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pane {
namespace {

struct DriFolder : ::testing::Test {
  // The process id keeps test programs running at the same time apart.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pane-dri-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void touch(const std::string& name) { std::ofstream(dir / name).put('x'); }
};

TEST_F(DriFolder, OnlyAnOpenableRenderNodeCounts) {
  EXPECT_FALSE(has_render_node(dir.string()));
  touch("card0");
  EXPECT_FALSE(has_render_node(dir.string()));
  touch("renderD128");
  EXPECT_TRUE(has_render_node(dir.string()));
}

// The error_code form of the directory iterator yields an empty range here instead of throwing.
TEST_F(DriFolder, MissingFolderMeansNoGpu) {
  EXPECT_FALSE(has_render_node((dir / "absent").string()));
}

}  // namespace
}  // namespace pane
