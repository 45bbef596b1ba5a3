/*
 * Sorts a window's address by its scheme and answers small lookups on the settings.
 */
#include "pane/definition.hpp"

#include <glib.h>

namespace pane {

WindowUrl WindowUrl::parse(std::string_view text) {
  std::string owned(text);
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr);
  // A bare path such as `index.html` has no scheme, so it does not parse as an absolute URI and
  // counts as the app's own.
  if (uri == nullptr) return WindowUrl{Kind::App, owned};
  std::string scheme = g_uri_get_scheme(uri);
  g_uri_unref(uri);
  if (scheme == "http" || scheme == "https") return WindowUrl{Kind::External, owned};
  return WindowUrl{Kind::Custom, owned};
}

std::optional<LogicalPosition> WindowSettings::position() const {
  if (!x || !y) return std::nullopt;
  return LogicalPosition{*x, *y};
}

// Compares labels exactly; the first match wins and null means there is none.
const WindowSettings* AppDefinition::window(std::string_view label) const {
  for (const auto& w : settings.app.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace pane
