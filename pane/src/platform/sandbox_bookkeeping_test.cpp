/*
 * Covers name parsing, folder removal and the process check. Removal runs on a real temporary
 * folder, but with a made-up set of running ids in place of the system's, so the outcome doesn't
 * depend on what the machine runs. Only the last test asks about real processes.
 */
#include "platform/sandbox_bookkeeping.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace pane::detail {
namespace {

TEST(SandboxBookkeeping, OwnerFromTheFolderName) {
  struct Case {
    const char* name;
    std::optional<pid_t> owner;
  };
  // Both parts must be plain digits: "webkit--1" has an empty id, and the twenty-digit one doesn't
  // fit a pid_t.
  const Case cases[] = {
      {"webkit-1234-0", 1234},
      {"webkit-1-17", 1},
      {"webkit-1234", std::nullopt},
      {"webkit-1234-", std::nullopt},
      {"webkit--1", std::nullopt},
      {"webkit-0-1", std::nullopt},
      {"webkit-12a-1", std::nullopt},
      {"webkit-12-1x", std::nullopt},
      {"webkit-99999999999999999999-1", std::nullopt},
      {"other-12-1", std::nullopt},
      {"webkit-+12-1", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bookkeeping_owner(c.name), c.owner) << c.name;
}

// Global because remove_bookkeeping takes a plain function pointer, which cannot carry state; each
// folder test sets it first.
std::set<pid_t> g_running;
bool running(pid_t pid) { return g_running.contains(pid); }

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class SandboxBookkeepingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "pane-bookkeeping-XXXXXX");
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    base_ = name;
    folder_ = base_ / ".flatpak";
  }
  void TearDown() override { std::filesystem::remove_all(base_); }
  // The file inside means the folder can't go until its contents have.
  void make(const std::string& name) {
    std::filesystem::create_directories(folder_ / name);
    std::ofstream(folder_ / name / "bwrapinfo.json") << "{}";
  }
  std::filesystem::path base_, folder_;
};

TEST_F(SandboxBookkeepingFolder, RemovesThoseOfProgramsGoneAndItsOwnOnly) {
  g_running = {100, 200};
  for (const char* name : {"webkit-100-1", "webkit-200-1", "webkit-300-1", "webkit-300-2",
                           "webkit-400-1", "other", "webkit-x-1"})
    make(name);
  // The name parses to 500, which isn't running, so only the directory check keeps this entry.
  std::ofstream(folder_ / "webkit-500-1") << "a file, not the engine's folder";
  // Four go: webkit-200-1 as the caller's own although 200 runs, then both of 300 and the one of
  // 400. 100 is running and stays.
  EXPECT_EQ(remove_bookkeeping(folder_, 200, running), 4);
  EXPECT_EQ(names_in(folder_),
            (std::set<std::string>{"webkit-100-1", "other", "webkit-x-1", "webkit-500-1"}));
}

TEST_F(SandboxBookkeepingFolder, LeavesNoEmptyFolderAndCopesWithNone) {
  g_running = {};
  make("webkit-300-1");
  EXPECT_EQ(remove_bookkeeping(folder_, -1, running), 1);
  EXPECT_FALSE(std::filesystem::exists(folder_));
  // The folder is already gone, which counts as nothing to remove.
  EXPECT_EQ(remove_bookkeeping(folder_, -1, running), 0);
  EXPECT_TRUE(std::filesystem::exists(base_));
}

TEST(SandboxBookkeeping, ProcessExists) {
  EXPECT_TRUE(process_exists(::getpid()));
  pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output copied from the test program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  // Until it is waited for, an ended child keeps its id and would still count as existing.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_exists(child));
}

}  // namespace
}  // namespace pane::detail
