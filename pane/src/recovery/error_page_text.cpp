/*
 * Turns one failed address and a reason into a complete HTML page. Each page function starts from
 * common(), which supplies the values the three templates share, adds its own, and hands them to
 * fill_template(). host_of() and is_service_address() decide whether the page names the service or
 * the bare host.
 */
#include "recovery/error_page_text.hpp"

#include <glib.h>

#include <algorithm>

#include "recovery/page_template.hpp"

namespace pane::pages {
// Embedded from pages/ at build time.
std::string_view error_page_css();
std::string_view error_page_js();
std::string_view unreachable_html();
std::string_view certificate_html();
std::string_view crashed_html();
}  // namespace pane::pages

namespace pane::detail {
namespace {

namespace scripts = pane::pages;

TemplateValues common(const ErrorPageLook& look, std::string_view uri) {
  std::string host = host_of(uri);
  // The look's style follows the built-in one so that its rules win at equal specificity.
  return {{"style", std::string(scripts::error_page_css()) + "\n" + look.style},
          {"script", std::string(scripts::error_page_js())},
          {"service",
           look.service_name.empty() || !is_service_address(look, uri) ? host : look.service_name},
          {"host", host},
          {"target", std::string(uri)}};
}

}  // namespace

std::string host_of(std::string_view uri) {
  // g_uri_parse needs a terminated string, which a string_view does not promise.
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return text;
  const char* host = g_uri_get_host(parsed);
  // Copied before the unref below, which frees host. An address such as about:blank parses but has
  // no host, so it is shown whole.
  std::string out = host != nullptr && *host != '\0' ? host : text;
  g_uri_unref(parsed);
  return out;
}

// Hosts are compared whole, ignoring scheme, port and path: port 8080 on a listed host still
// matches, a subdomain of it does not.
bool is_service_address(const ErrorPageLook& look, std::string_view uri) {
  if (look.service_addresses.empty()) return true;
  const std::string host = host_of(uri);
  return std::ranges::any_of(look.service_addresses,
                             [&](const std::string& a) { return host_of(a) == host; });
}

std::string unreachable_page(const ErrorPageLook& look, std::string_view uri,
                             std::string_view reason, long retry_seconds) {
  TemplateValues values = common(look, uri);
  values["reason"] = std::string(reason);
  values["retry"] = std::to_string(retry_seconds);
  return fill_template(scripts::unreachable_html(), values);
}

std::string certificate_page(const ErrorPageLook& look, std::string_view uri,
                             std::string_view problems) {
  TemplateValues values = common(look, uri);
  values["reason"] = std::string(problems);
  return fill_template(scripts::certificate_html(), values);
}

std::string crashed_page(const ErrorPageLook& look, std::string_view uri, std::string_view reason) {
  TemplateValues values = common(look, uri);
  values["reason"] = std::string(reason);
  return fill_template(scripts::crashed_html(), values);
}

}  // namespace pane::detail
