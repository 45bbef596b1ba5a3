/*
 * Hands out the page scripts: the API text as it is, and the transport as a copy with this run's
 * call key written in.
 */
#include "bridge/page_scripts.hpp"

#include "pane/scripts.hpp"

namespace pane {
namespace scripts {
std::string_view ipc_js();
std::string_view api_js();
}  // namespace scripts

std::string_view page_api_script() { return scripts::api_js(); }

namespace detail {

std::string render_ipc_script(std::string_view call_key) {
  constexpr std::string_view kPlaceholder = "@PANE_CALL_KEY@";
  std::string script(scripts::ipc_js());
  // Only the first placeholder is replaced.
  if (auto at = script.find(kPlaceholder); at != std::string::npos)
    script.replace(at, kPlaceholder.size(), call_key);
  return script;
}

}  // namespace detail
}  // namespace pane
