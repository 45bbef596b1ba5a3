/*
 * Fills in the web features that run() passes to the builder, after any adjustment its options ask
 * for.
 */
#include "features.hpp"

#include "definition.hpp"
#include "pane/opener.hpp"

namespace vorix {

pane::WebFeatures web_features() {
  pane::WebFeatures f;
  f.trusted_origins = {std::string(chat_address())};
  f.trust_own_pages = true;
  f.icon_name = "vorix";
  f.desktop_entry = "vorix";
  f.reveal_file = pane::opener::reveal_in_folder;
  return f;
}

}  // namespace vorix
