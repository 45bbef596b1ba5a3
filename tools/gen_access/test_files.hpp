#pragma once

// The catalogue and grant files the program is built from, for the generator's tests.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue.hpp"

namespace pane::access_gen::test {

// Every file in the framework's permission folder, so a file the build forgets still counts.
inline std::vector<std::filesystem::path> shipped_catalogue_files() {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(PANE_CORE_PERMISSIONS_DIR)) {
    if (item.path().extension() == ".json") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  files.emplace_back(PANE_OPENER_CATALOGUE_FILE);
  return files;
}

inline std::vector<std::filesystem::path> shipped_capability_files() {
  return {SHIPPED_CAPABILITIES_FILE};
}

inline std::filesystem::path testdata(const char* name) {
  return std::filesystem::path(GEN_ACCESS_TESTDATA) / name;
}

// The generator's error message from running `f`, or nothing when it succeeds.
template <typename F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

}  // namespace pane::access_gen::test
