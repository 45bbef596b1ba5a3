/*
 * Checks that trust follows scheme, host and port together, and that the shell's own pages count
 * only when the features say so.
 */
#include "chat/page_trust.hpp"

#include <gtest/gtest.h>

namespace pane {
namespace {

TEST(PageTrust, NamedOriginsAndOwnPages) {
  WebFeatures features;
  features.trusted_origins = {"https://vorix.tolvane.com/chat.html", "not an origin"};
  const PageTrust trust(features, "pane://localhost");
  // Upper case and an explicit :443 still match the named https origin; port 8443, plain http or a
  // longer host do not.
  const std::pair<std::string_view, bool> cases[] = {
      {"https://vorix.tolvane.com/chat.html", true},
      {"https://VORIX.tolvane.com:443/other", true},
      {"pane://localhost/index.html", true},
      {"http://vorix.tolvane.com/chat.html", false},
      {"https://vorix.tolvane.com:8443/", false},
      {"https://evil.tolvane.com/", false},
      {"https://vorix.tolvane.com.evil.example/", false},
      {"pane://elsewhere/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, trusted] : cases) EXPECT_EQ(trust.trusts(url), trusted) << url;
  EXPECT_EQ(trust.origins().size(), 2u);
}

TEST(PageTrust, OwnPagesOnlyWhenAsked) {
  WebFeatures features;
  features.trust_own_pages = false;
  const PageTrust trust(features, "pane://localhost");
  EXPECT_FALSE(trust.trusts("pane://localhost/index.html"));
  EXPECT_TRUE(trust.origins().empty());
}

}  // namespace
}  // namespace pane
