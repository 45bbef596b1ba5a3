#include "platform/resource_dir.hpp"

#include <filesystem>
#include <system_error>

namespace pane {
namespace fs = std::filesystem;

namespace {

// The build tool leaves its cache in the folder it builds into; its presence tells a
// development build apart from an installed copy that merely sits under a "target" folder.
constexpr const char* kBuildToolFile = "CMakeCache.txt";

bool is_build_output(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  const bool under_target =
      parent.filename() == "target" || parent.parent_path().filename() == "target";
  if (!under_target) return false;
  std::error_code ec;
  return fs::exists(folder / kBuildToolFile, ec);
}

}  // namespace

std::optional<std::string> current_executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.string();
}

std::string resource_dir(const std::optional<std::string>& executable,
                         const std::optional<std::string>& appdir, std::string_view product_name) {
  if (!executable || executable->empty()) {
    throw std::runtime_error("the executable's path is unknown");
  }
  fs::path folder = fs::path(*executable).parent_path();
  if (folder.empty()) folder = ".";
  if (is_build_output(folder)) return folder.string();

  std::error_code ec;
  fs::path beside = fs::canonical(folder.string() + "/../lib/" + std::string(product_name), ec);
  if (!ec) return beside.string();

  std::string root = appdir ? *appdir : std::string();
  return root + "/usr/lib/" + std::string(product_name);
}

}  // namespace pane
