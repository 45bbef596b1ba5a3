/*
 * Lists the core facilities by name, each with the function that makes it. The table holds only
 * function pointers, so no facility exists until a caller walks the span and calls make.
 */
#include "facilities/registry.hpp"

#include <array>

#include "facilities/app.hpp"
#include "facilities/event.hpp"
#include "facilities/image.hpp"
#include "facilities/menu.hpp"
#include "facilities/path.hpp"
#include "facilities/resources.hpp"
#include "facilities/webview.hpp"
#include "facilities/window.hpp"

namespace pane::detail {
namespace {

constexpr char kPath[] = "path";
constexpr char kEvent[] = "event";
constexpr char kWindow[] = "window";
constexpr char kWebview[] = "webview";
constexpr char kApp[] = "app";
constexpr char kResources[] = "resources";
constexpr char kImage[] = "image";
constexpr char kMenu[] = "menu";

// The size is written out and must match the entries: one too many fails to compile, while a size
// set too high leaves entries with a null make.
const std::array<CoreFacilityFactory, 8> kFactories = {{
    {kPath, make_path_facility},
    {kEvent, make_event_facility},
    {kWindow, make_window_facility},
    {kWebview, make_webview_facility},
    {kApp, make_app_facility},
    {kResources, make_resources_facility},
    {kImage, make_image_facility},
    {kMenu, make_menu_facility},
}};

}  // namespace

std::span<const CoreFacilityFactory> core_facility_factories() { return kFactories; }

}  // namespace pane::detail
