#pragma once

#include <webkit2/webkit2.h>

namespace pane::detail {

// Turns spell-checking on for the context, in the user's languages that have a dictionary.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace pane::detail
