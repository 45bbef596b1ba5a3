#include "facilities/webview.hpp"

#include <gtest/gtest.h>

#include "facilities/catalogue_check.hpp"

namespace pane::detail {
namespace {

// The commands need a display; the engine tests ask them of a real web view.
TEST(WebviewFacility, TableMatchesCatalogue) {
  testing::expect_table_matches_catalogue("webview", testing::table_names(webview_commands()));
}

}  // namespace
}  // namespace pane::detail
