#pragma once

#include <string_view>

#include "pane/error_pages.hpp"

namespace vorix {

// The framework's error pages as Vorix shows them: the start page's colours and font, and
// "the Vorix chat service" for the chat's own host; other sites by their own names.
pane::ErrorPageLook error_look(std::string_view chat_address);

}  // namespace vorix
