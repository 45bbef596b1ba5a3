#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "pane/facility.hpp"

namespace pane::detail {

struct CoreFacilityFactory {
  std::string_view name;
  std::unique_ptr<Facility> (*make)();
};

// One entry per core facility; each facility's file provides its factory.
std::span<const CoreFacilityFactory> core_facility_factories();

}  // namespace pane::detail
