#pragma once

// Which spelling dictionaries to check with: the languages of the user's locale that have a
// dictionary, in the order the locale variables give them, else English.

#include <set>
#include <string>
#include <vector>

#include "platform/user_dirs.hpp"

namespace pane {

// `installed` holds the dictionary tags the spell checker has ("en_US", "de", "pt_BR").
std::vector<std::string> spelling_languages(const Environment& env,
                                            const std::set<std::string>& installed);

}  // namespace pane
