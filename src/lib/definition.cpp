/*
 * Assembles the application's definition from constants in this file and from tables supplied by
 * other functions. make_definition fills in the settings first, because the identity's version and
 * the choice of page scripts are read back from them. The icons, assets and access table are then
 * added from their own sources.
 */
#include "definition.hpp"

#include "pane/opener.hpp"
#include "pane/scripts.hpp"

namespace vorix {
namespace icons {
// Generated from icons/ at build time.
const pane::WindowIcon& window_icon_16x16();
const pane::WindowIcon& window_icon_24x24();
const pane::WindowIcon& window_icon_32x32();
const pane::WindowIcon& window_icon_48x48();
const pane::WindowIcon& window_icon_64x64();
const pane::WindowIcon& window_icon_128x128();
const pane::WindowIcon& window_icon_128x128_2x();
}  // namespace icons

namespace {

// Used for both the settings and the identity, so the two names cannot drift apart.
constexpr const char* kProductName = "Vorix";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kIdentifier = "com.tolvane.vorix";

pane::WindowSettings main_window() {
  pane::WindowSettings w;
  w.label = "main";
  w.title = "Vorix";
  w.width = 1200;
  w.height = 820;
  return w;
}

pane::AppSettings settings() {
  pane::AppSettings s;
  s.product_name = kProductName;
  s.version = kVersion;
  s.identifier = kIdentifier;
  s.app.windows = {main_window()};
  s.app.expose_global_bridge = true;
  s.app.toolkit_app_id = false;
  s.build.frontend_location =
      pane::FrontendLocation{pane::FrontendLocation::Kind::Directory, {"../src"}};
  s.bundle.active = true;
  // These are file paths for the bundle; the window icons come from the compiled-in functions
  // above and have their own set of sizes.
  s.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  return s;
}

}  // namespace

std::vector<pane::WindowIcon> window_icon_sizes() {
  // The order is part of the contract in the header: a new size goes in at its place from smallest
  // to largest.
  return {icons::window_icon_16x16(),     icons::window_icon_24x24(), icons::window_icon_32x32(),
          icons::window_icon_48x48(),     icons::window_icon_64x64(), icons::window_icon_128x128(),
          icons::window_icon_128x128_2x()};
}

pane::AppDefinition make_definition() {
  pane::AppDefinition d;
  d.settings = settings();
  d.identity.name = kProductName;
  // Needs the settings assigned above. "0.1.0" becomes 0, 1 and 0; text that is not a full
  // version, such as "0.1", makes parse throw, and no definition is built.
  d.identity.version = pane::SemVer::parse(*d.settings.version);
  d.identity.authors = "you";
  d.identity.description = "A pane app.";
  d.identity.package_name = "vorix-release";
  d.default_window_icon = default_window_icon();
  d.window_icon_sizes = window_icon_sizes();
  // The opener's script adds its functions to the bridge object, so it is listed after the page
  // API script. Without the flag neither is set.
  if (d.settings.app.expose_global_bridge)
    d.global_page_scripts = std::vector<std::string>{std::string(pane::page_api_script()),
                                                     std::string(pane::opener::page_script())};
  d.assets = built_in_assets();
  d.access_control = pane::AccessTable(resolved_access());
  return d;
}

}  // namespace vorix
