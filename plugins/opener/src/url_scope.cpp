/*
 * Decides whether a URL may be opened, optionally with a named program. Each scope value is tested
 * by its `url` glob and then its `app` rule, and the results for the denied and allowed lists are
 * combined into nothing or a refusal text. The table overload only looks up the opener's scopes
 * first.
 */
#include "url_scope.hpp"

#include <algorithm>

#include "pane/glob.hpp"

namespace pane::opener {
namespace {

constexpr std::string_view kFacility = "opener";

enum class Side { Allow, Deny };

bool app_matches(const Json& value, std::optional<std::string_view> with, Side side) {
  auto app = value.find("app");
  if (app == value.end() || (app->is_boolean() && !app->get<bool>())) {
    return side == Side::Deny || !with.has_value();
  }
  if (app->is_boolean()) return true;
  // A named program that is the empty string still counts as named, and it matches only an `app`
  // that is empty too.
  if (app->is_string()) return with.has_value() && *with == app->get_ref<const std::string&>();
  return false;
}

bool matches(const Json& value, std::string_view url, std::optional<std::string_view> with,
             Side side) {
  if (!value.is_object()) return false;
  auto pattern = value.find("url");
  if (pattern == value.end() || !pattern->is_string()) return false;
  return glob_match(pattern->get_ref<const std::string&>(), url) && app_matches(value, with, side);
}

bool any(const std::vector<Json>& values, std::string_view url,
         std::optional<std::string_view> with, Side side) {
  return std::any_of(values.begin(), values.end(),
                     [&](const Json& value) { return matches(value, url, with, side); });
}

}  // namespace

bool url_value_matches(const Json& value, std::string_view url,
                       std::optional<std::string_view> with) {
  return matches(value, url, with, Side::Allow);
}

std::optional<std::string> check_open_url(const ScopeValues& scope, std::string_view url,
                                          std::optional<std::string_view> with) {
  // Both conditions are needed: a URL that no value mentions is refused just like a denied one.
  if (!any(scope.deny, url, with, Side::Deny) && any(scope.allow, url, with, Side::Allow)) {
    return std::nullopt;
  }
  std::string refusal = "Not allowed to open url " + std::string(url);
  if (with) refusal += " with " + std::string(*with);
  return refusal;
}

std::optional<std::string> check_open_url(const AccessTable& table,
                                          const std::vector<GrantRecord>& grants,
                                          std::string_view url,
                                          std::optional<std::string_view> with) {
  return check_open_url(table.scopes_for(kFacility, grants), url, with);
}

}  // namespace pane::opener
