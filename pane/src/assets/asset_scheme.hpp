#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "pane/definition.hpp"

namespace pane::detail {

// Serves the definition's built-in content on the `pane` scheme of this context. The
// definition outlives every request.
void register_asset_scheme(WebKitWebContext* context, const AppDefinition& definition,
                           std::string window_origin);

}  // namespace pane::detail
