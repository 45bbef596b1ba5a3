#pragma once

#include <string_view>

namespace pane {

// The framework's own version, answered to pages that ask which framework hosts them.
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

}  // namespace pane
