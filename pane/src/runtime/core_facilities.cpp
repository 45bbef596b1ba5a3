/*
 * Names the core facilities and makes one by looking its name up in the table of factories; a name
 * without an entry throws.
 */
#include "runtime/core_facilities.hpp"

#include <array>
#include <stdexcept>
#include <string>

#include "facilities/registry.hpp"

namespace pane::detail {
namespace {

// The runtime registers and sets up in this order. A name added here needs a factory too, or
// start-up ends with the error thrown below.
constexpr std::array<std::string_view, 8> kCoreNames = {"path", "event",     "window", "webview",
                                                        "app",  "resources", "image",  "menu"};

}  // namespace

std::span<const std::string_view> core_facility_names() { return kCoreNames; }

std::unique_ptr<Facility> make_core_facility(std::string_view name) {
  for (const auto& entry : core_facility_factories())
    if (entry.name == name) return entry.make();
  throw std::logic_error("no core facility named " + std::string(name));
}

}  // namespace pane::detail
