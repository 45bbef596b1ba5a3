#include "pane/glob.hpp"

#include <fnmatch.h>

#include <string>

namespace pane {

bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return false;
  }
  // No FNM_PATHNAME and no FNM_PERIOD: `*` crosses `/` and leading dots.
  return fnmatch(std::string(pattern).c_str(), std::string(text).c_str(), 0) == 0;
}

}  // namespace pane
