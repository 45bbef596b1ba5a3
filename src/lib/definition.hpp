#pragma once

#include <string_view>
#include <vector>

#include "pane/definition.hpp"

namespace vorix {

// The shell's compiled-in definition: identity, the main window, content and access table.
pane::AppDefinition make_definition();

// Tables generated at build time from web/, capabilities/ and icons/.
const pane::AssetTable& built_in_assets();
pane::ResolvedAccess resolved_access();
const pane::WindowIcon& default_window_icon();
// The window icon at each shipped size, smallest first.
std::vector<pane::WindowIcon> window_icon_sizes();
// The chat page address compiled into the start page.
std::string_view chat_address();

}  // namespace vorix
