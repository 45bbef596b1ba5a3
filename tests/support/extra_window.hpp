#pragma once

// Test and benchmark shells: "<label>=<start address>" adds a window to the definition.

#include <string>

#include "pane/definition.hpp"

namespace pane::testing {

inline void add_extra_window(AppDefinition& definition, const char* spec_text) {
  if (spec_text == nullptr) return;
  std::string spec = spec_text;
  auto eq = spec.find('=');
  if (eq == std::string::npos) return;
  WindowSettings w;
  w.label = spec.substr(0, eq);
  w.title = "Vorix " + w.label;
  w.url = WindowUrl::parse(spec.substr(eq + 1));
  definition.settings.app.windows.push_back(w);
}

}  // namespace pane::testing
