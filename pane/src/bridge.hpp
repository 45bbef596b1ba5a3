#pragma once

#include <webkit2/webkit2.h>

namespace pane::detail {

class Runtime;

inline constexpr const char* kIpcScheme = "pane-ipc";

// Receives page calls on the call scheme of this context and hands them to the runtime.
void register_ipc_scheme(WebKitWebContext* context, Runtime& runtime);

}  // namespace pane::detail
