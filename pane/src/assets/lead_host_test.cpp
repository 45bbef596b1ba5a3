/*
 * Checks the three stages of finding where a start page leads: reading the refresh directive from
 * HTML, taking a host name out of an address, and combining both over a table of files. The first
 * two run on plain strings, while the combined tests build small fixture tables and pass start
 * addresses on the asset scheme. Tables of cases pair each input with its expected result, where
 * nullopt means that nothing is to be looked up or connected to.
 */
#include "assets/lead_host.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "assets/asset_fixture.hpp"

namespace pane::detail {
namespace {

// A document and the address expected from it, exactly as written there.
struct RefreshCase {
  std::string html;
  std::optional<std::string> target;
};

// Covers the freedom pages have: letter case, attribute order, either quote or none, a comma or
// semicolon after the time, and a fractional time. The unclosed tag near the end still yields its
// address, because an open quote runs to the end of the text.
TEST(RefreshTarget, ReadsTheDirectiveAsPagesWriteIt) {
  const RefreshCase cases[] = {
      {R"(<meta http-equiv="refresh" content="0; url=https://chat.example/chat.html" />)",
       "https://chat.example/chat.html"},
      {R"(<META HTTP-EQUIV=Refresh CONTENT="5;URL='https://a.example/x'">)", "https://a.example/x"},
      {R"(<meta content="0,url = https://b.example/ " http-equiv='refresh'>)",
       "https://b.example/"},
      {R"(<meta http-equiv="refresh" content="1.5; https://c.example/">)", "https://c.example/"},
      // The first directive with an address counts; other meta elements are passed over.
      {"<meta charset=\"UTF-8\"><meta name=\"refresh\" content=\"0; url=https://no.example/\">"
       "<meta http-equiv=\"refresh\" content=\"0; url=https://d.example/\">"
       "<meta http-equiv=\"refresh\" content=\"0; url=https://e.example/\">",
       "https://d.example/"},
      // No address, no time, no directive, or a tag that only begins like one.
      {R"(<meta http-equiv="refresh" content="30">)", std::nullopt},
      {R"(<meta http-equiv="refresh" content="url=https://f.example/">)", std::nullopt},
      {R"(<metadata http-equiv="refresh" content="0; url=https://g.example/">)", std::nullopt},
      {R"(<p>content="0; url=https://h.example/"</p>)", std::nullopt},
      {R"(<meta http-equiv="refresh" content="0; url=https://i.example/)", "https://i.example/"},
      {"", std::nullopt},
  };
  // The HTML is printed on failure, since the cases have no names.
  for (const RefreshCase& c : cases) EXPECT_EQ(refresh_target(c.html), c.target) << c.html;
}

// Port, user, path, query and fragment all fall away, and the host comes back in lower case.
TEST(HostToResolve, NamesOnlyHostsOfWebAddresses) {
  // The last case passes its length so that the NUL stays inside the string: 17 characters, the
  // NUL and 6 more make 24. Without the length the string would end at the NUL and parse as a
  // valid address.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://Chat.Example:8443/chat.html?x#y", "chat.example"},
      {"http://user@a.example/", "a.example"},
      // Nothing to look up for IP literals, other schemes or text that is no address.
      {"http://127.0.0.1:47821/chat.html", std::nullopt},
      {"https://[::1]/", std::nullopt},
      {"ftp://files.example/", std::nullopt},
      {"pane://localhost/index.html", std::nullopt},
      {"chat.example/chat.html", std::nullopt},
      {std::string("https://a.example\0.evil/", 24), std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(host_to_resolve(url), host) << url;
}

// The script's redirect is there to show that its text is not followed; only a refresh directive
// in HTML is.
TEST(LeadHost, FollowsTheStartPageOrTheRemoteStartAddress) {
  fixture::FixtureTable files{
      {"/index.html",
       "<!doctype html><meta http-equiv=\"refresh\" content=\"0; url=https://chat.example/c\">"},
      {"/plain.html", "<!doctype html><p>no redirect</p>"},
      {"/main.js", "location.replace('https://js.example/')"}};
  AssetTable table = files.table();
  EXPECT_EQ(lead_host(table, "pane://localhost/index.html"), "chat.example");
  // The page is found as a request finds it, fallbacks included.
  EXPECT_EQ(lead_host(table, "pane://localhost/"), "chat.example");
  EXPECT_EQ(lead_host(table, "pane://localhost/plain"), std::nullopt);
  // Only HTML documents carry directives.
  EXPECT_EQ(lead_host(table, "pane://localhost/main.js"), std::nullopt);
  // A remote start address gives its own host without any use of the table.
  EXPECT_EQ(lead_host(table, "https://remote.example/start"), "remote.example");
  // With no files there is no page to read, which must give nothing rather than fail.
  EXPECT_EQ(lead_host(fixture::FixtureTable{}.table(), "pane://localhost/index.html"),
            std::nullopt);
}

TEST(LeadAddress, NamesTheStartPagesWebTargetIpLiteralsIncluded) {
  // Puts the target into the index page's directive, so each case changes only the address.
  auto table_with = [](std::string target) {
    return fixture::FixtureTable{
        {"/index.html",
         "<!doctype html><meta http-equiv=\"refresh\" content=\"0; url=" + target + "\">"},
        {"/main.js", "location.replace('https://js.example/')"}};
  };
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://chat.example/c", "https://chat.example/c"},
      // A connection is worth making to an IP literal too, though no name is looked up.
      {"http://127.0.0.1:47821/chat.html", "http://127.0.0.1:47821/chat.html"},
      {"HTTPS://[::1]:8443/", "HTTPS://[::1]:8443/"},
      {"ftp://files.example/", std::nullopt},
      {"pane://localhost/other.html", std::nullopt},
      {"https:///no-host", std::nullopt},
      {"chat.example/chat.html", std::nullopt},
  };
  for (const auto& [target, address] : cases) {
    // A fresh table for each case, as the page itself differs.
    fixture::FixtureTable files = table_with(target);
    EXPECT_EQ(lead_address(files.table(), "pane://localhost/index.html"), address) << target;
  }
  fixture::FixtureTable files = table_with("https://chat.example/c");
  AssetTable table = files.table();
  // The root path reaches the index page here as well.
  EXPECT_EQ(lead_address(table, "pane://localhost/"), "https://chat.example/c");
  EXPECT_EQ(lead_address(table, "pane://localhost/main.js"), std::nullopt);
  // A remote start address is connected to by the view's own load.
  EXPECT_EQ(lead_address(table, "https://remote.example/start"), std::nullopt);
  EXPECT_EQ(lead_address(fixture::FixtureTable{}.table(), "pane://localhost/index.html"),
            std::nullopt);
}

}  // namespace
}  // namespace pane::detail
