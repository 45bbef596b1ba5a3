#pragma once

#include <string_view>

namespace pane {

// The page-side API bundle: installs the bridge object `window.__PANE__` in a page.
std::string_view page_api_script();

}  // namespace pane
