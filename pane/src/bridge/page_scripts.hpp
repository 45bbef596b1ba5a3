#pragma once

#include <string>
#include <string_view>

namespace pane::detail {

// The bridge transport for one run, with the call key written in.
std::string render_ipc_script(std::string_view call_key);

}  // namespace pane::detail
