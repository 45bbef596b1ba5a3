#pragma once

// The desktop features of the application's web views, set up for each web context and each
// view as the runtime makes them.

#include <webkit2/webkit2.h>

#include <set>
#include <string>

#include "pane/definition.hpp"

namespace pane::detail {

class Runtime;

void attach_web_features(Runtime& runtime, WebKitWebContext* context);
// The origins the features trust, as the engine serialises them.
const std::set<std::string>& trusted_origins(Runtime& runtime);
void attach_web_features(Runtime& runtime, WebKitWebView* view, const WindowSettings& settings);

}  // namespace pane::detail
