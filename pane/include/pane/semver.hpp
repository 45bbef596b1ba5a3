#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pane {

// A semantic version: major.minor.patch with optional pre-release and build parts.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // Throws std::invalid_argument with a one-line reason on bad text.
  static SemVer parse(std::string_view text);
  std::string to_string() const;

  bool operator==(const SemVer&) const = default;
};

}  // namespace pane
