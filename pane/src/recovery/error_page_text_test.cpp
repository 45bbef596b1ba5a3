/*
 * Renders the pages from the embedded templates and searches the resulting HTML for fragments, so
 * templates and code are checked together. The tests cover host extraction, what each page shows
 * and offers, the escaping of values, and when the service name may replace the host.
 */
#include "recovery/error_page_text.hpp"

#include <gtest/gtest.h>

namespace pane::detail {
namespace {

bool has(const std::string& page, std::string_view part) {
  return page.find(part) != std::string::npos;
}

TEST(ErrorPages, HostOfAnAddress) {
  // Port, path, query and fragment are dropped. Text that does not parse as an absolute address
  // comes back unchanged, so the page still has something to show.
  EXPECT_EQ(host_of("https://chat.example.test:8443/chat.html?x#y"), "chat.example.test");
  EXPECT_EQ(host_of("http://127.0.0.1:47801/chat.html"), "127.0.0.1");
  EXPECT_EQ(host_of("not an address"), "not an address");
}

TEST(ErrorPages, EachPageSaysWhatHappenedAndOffersOnlyATry) {
  // With an empty service name, the pages fall back to the host.
  const ErrorPageLook look{"body { background: #123456; }", ""};
  const std::string uri = "https://chat.example.test/chat.html";
  const std::string unreachable =
      unreachable_page(look, uri, "The server refused the connection.", 4);
  const std::string certificate = certificate_page(look, uri, "Its certificate has expired.");
  const std::string crashed = crashed_page(look, uri, "It ended unexpectedly.");
  for (const std::string* page : {&unreachable, &certificate, &crashed}) {
    // Leftover braces would mean a placeholder that no value filled.
    EXPECT_FALSE(has(*page, "{{")) << *page;
    EXPECT_TRUE(has(*page, "<span class=\"host\">chat.example.test</span>"));
    // Unlike the host line, the target keeps the full address, scheme and path included.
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
  // The quote and bracket in the address would end the data-target attribute and open a script
  // element if inserted unescaped; the reason tries the same with element text.
  const std::string page =
      unreachable_page(look, "http://a.test/\"><script>alert(1)</script>", "<b>why</b>", 0);
  EXPECT_TRUE(has(page, "Cannot reach the Example service"));
  EXPECT_FALSE(has(page, "<script>alert(1)"));
  EXPECT_FALSE(has(page, "<b>why</b>"));
  EXPECT_TRUE(has(page, "&lt;b&gt;why&lt;/b&gt;"));
}

TEST(ErrorPages, TheServiceNameOnlyForTheServicesOwnHosts) {
  const ErrorPageLook look{"",
                           "the Example service",
                           {"https://chat.example.test/chat.html", "http://127.0.0.1:47801/"}};
  struct Case {
    const char* uri;
    bool service;
    const char* heading;
  };
  // Scheme, port and path may differ from the listed address. The last two hosts contain
  // chat.example.test at the front or at the end, so a prefix or suffix comparison would wrongly
  // accept them.
  const Case cases[] = {
      {"https://chat.example.test/other?x", true, "Cannot reach the Example service"},
      {"http://chat.example.test:8080/", true, "Cannot reach the Example service"},
      {"http://127.0.0.1:9/", true, "Cannot reach the Example service"},
      {"https://example.com/page", false, "Cannot reach example.com"},
      {"https://chat.example.test.evil.test/", false, "Cannot reach chat.example.test.evil.test"},
      {"https://sub.chat.example.test/", false, "Cannot reach sub.chat.example.test"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_service_address(look, c.uri), c.service) << c.uri;
    // The heading is checked too, since it shows that the page follows the same decision.
    EXPECT_TRUE(has(unreachable_page(look, c.uri, "why", 0), c.heading)) << c.uri;
  }
  // Without addresses every host is the service, as before there were any.
  const ErrorPageLook everyone{"", "the Example service"};
  EXPECT_TRUE(is_service_address(everyone, "https://example.com/"));
  EXPECT_TRUE(has(unreachable_page(everyone, "https://example.com/", "why", 0),
                  "Cannot reach the Example service"));
}

}  // namespace
}  // namespace pane::detail
