#pragma once

#include "pane/error_pages.hpp"

namespace vorix {

// The framework's error pages as Vorix shows them: the start page's colours and font.
pane::ErrorPageLook error_look();

}  // namespace vorix
