#pragma once

// `menu`: menus that pages build from items, shown as a window's menu bar or as a pop-up
// menu. Choosing an item calls the page callback given when the item was made (while that
// page is shown) and raises the application event "menu", both with the item's id.

#include <memory>

#include "pane/facility.hpp"

namespace pane::detail {

std::unique_ptr<Facility> make_menu_facility();

}  // namespace pane::detail
