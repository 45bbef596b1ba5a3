/*
 * Builds the error page look from the embedded style sheet, a fixed service name and the given
 * chat address.
 */
#include "error_look.hpp"

#include <string>
#include <string_view>

namespace vorix {

std::string_view error_look_css();  // embedded from pages/error_look.css

pane::ErrorPageLook error_look(std::string_view chat_address) {
  return pane::ErrorPageLook{
      std::string(error_look_css()), "the Vorix chat service", {std::string(chat_address)}};
}

}  // namespace vorix
