#pragma once

#include "pane/web_features.hpp"

namespace vorix {

// The chat page's origin, and the shell's own pages, get notifications, camera, microphone,
// screen and downloads.
pane::WebFeatures web_features();

}  // namespace vorix
