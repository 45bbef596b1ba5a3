#include "recovery/error_page_text.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

bool has(const std::string& page, std::string_view part) {
  return page.find(part) != std::string::npos;
}

TEST(ErrorPages, HostOfAnAddress) {
  EXPECT_EQ(host_of("https://chat.example.test:8443/chat.html?x#y"), "chat.example.test");
  EXPECT_EQ(host_of("http://127.0.0.1:47801/chat.html"), "127.0.0.1");
  EXPECT_EQ(host_of("not an address"), "not an address");
}

TEST(ErrorPages, EachPageSaysWhatHappenedAndOffersOnlyATry) {
  const ErrorPageLook look{"body { background: #123456; }", ""};
  const std::string uri = "https://chat.example.test/chat.html";
  const std::string unreachable =
      unreachable_page(look, uri, "The server refused the connection.", 4);
  const std::string certificate = certificate_page(look, uri, "Its certificate has expired.");
  const std::string crashed = crashed_page(look, uri, "It ended unexpectedly.");
  for (const std::string* page : {&unreachable, &certificate, &crashed}) {
    EXPECT_FALSE(has(*page, "{{")) << *page;
    EXPECT_TRUE(has(*page, "<span class=\"host\">chat.example.test</span>"));
    EXPECT_TRUE(has(*page, "data-target=\"https://chat.example.test/chat.html\""));
    // The program's look comes after the pages' own, so it wins.
    EXPECT_GT(page->find("#123456"), page->find("font-family: system-ui"));
  }
  EXPECT_TRUE(has(unreachable, "Cannot reach chat.example.test"));
  EXPECT_TRUE(has(unreachable, "The server refused the connection."));
  EXPECT_TRUE(has(unreachable, "data-retry=\"4\""));
  EXPECT_TRUE(has(unreachable, ">Try again</button>"));
  EXPECT_TRUE(has(certificate, "This connection is not private"));
  EXPECT_TRUE(has(certificate, "Its certificate has expired."));
  EXPECT_TRUE(has(certificate, ">Try again</button>"));
  EXPECT_TRUE(has(crashed, "It ended unexpectedly."));
  EXPECT_TRUE(has(crashed, ">Reload</button>"));
  // The certificate page has one button and it goes back to the check, never past it.
  EXPECT_EQ(certificate.find("<button"), certificate.rfind("<button"));
}

TEST(ErrorPages, ServiceNameAndHostileAddressesAreText) {
  const ErrorPageLook look{"", "the Example service"};
  const std::string page =
      unreachable_page(look, "http://a.test/\"><script>alert(1)</script>", "<b>why</b>", 0);
  EXPECT_TRUE(has(page, "Cannot reach the Example service"));
  EXPECT_FALSE(has(page, "<script>alert(1)"));
  EXPECT_FALSE(has(page, "<b>why</b>"));
  EXPECT_TRUE(has(page, "&lt;b&gt;why&lt;/b&gt;"));
}

}  // namespace
}  // namespace pane::detail
