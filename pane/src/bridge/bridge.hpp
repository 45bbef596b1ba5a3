#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <set>
#include <string>

#include "runtime/gobject_ptr.hpp"

namespace pane::detail {

class Runtime;

// The folder of the bridge's web-process module for an executable at `executable`:
// lib/pane/web-extensions in the executable's folder's parent, or in the parent's parent (the
// build tree keeps some executables a level deeper). Nothing when neither holds the module.
std::optional<std::string> extension_dir_for(const std::string& executable);

// Makes the context's web processes load the bridge's module. Throws when it is missing: no
// page could call anything without it. Frames of `trusted_origins` may ask for camera,
// microphone and screen; the module refuses every other frame in its own document.
void prepare_bridge(WebKitWebContext* context, const std::set<std::string>& trusted_origins);

// Receives the page calls of one web view and hands them to the runtime.
SignalConnection connect_bridge(WebKitWebView* view, Runtime& runtime);

}  // namespace pane::detail
