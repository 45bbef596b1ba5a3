#include "facilities/window.hpp"

#include <gtest/gtest.h>

#include "facilities/catalogue_check.hpp"

namespace pane::detail {
namespace {

// The queries themselves need a display; the engine tests ask them of a real window.
TEST(WindowFacility, TableMatchesCatalogue) {
  testing::expect_table_matches_catalogue("window", testing::table_names(window_commands()));
}

}  // namespace
}  // namespace pane::detail
