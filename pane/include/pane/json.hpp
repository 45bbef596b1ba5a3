#pragma once

#include <nlohmann/json.hpp>

namespace pane {

using Json = nlohmann::json;

}  // namespace pane
