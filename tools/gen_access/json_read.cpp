/*
 * Checks JSON values as they are read, so the parsers get plain C++ values or an exception. Each
 * reader tests the kind first, then copies the value out; expect_object hands back the same
 * reference, and expect_scope builds on it and expect_array. Failures all go through fail, whose
 * `where` text callers extend with member names, such as `.allow`.
 */
#include "json_read.hpp"

#include <algorithm>

namespace pane::access_gen {

void fail(std::string_view where, std::string_view what) {
  throw Error(std::string(where) + ": " + std::string(what));
}

const Json& expect_object(const Json& value, std::string_view where,
                          std::initializer_list<std::string_view> known) {
  if (!value.is_object()) fail(where, "expected an object");
  // `known` is an upper limit, not a list of required members: an empty object passes, and callers
  // test for the members they need.
  for (const auto& [name, member] : value.items()) {
    (void)member;
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      fail(where, "unknown field `" + name + "`");
    }
  }
  return value;
}

std::string expect_string(const Json& value, std::string_view where) {
  if (!value.is_string()) fail(where, "expected a string");
  return value.get<std::string>();
}

std::vector<std::string> expect_strings(const Json& value, std::string_view where) {
  if (!value.is_array()) fail(where, "expected a list of strings");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string()) fail(where, "expected a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool expect_bool(const Json& value, std::string_view where) {
  if (!value.is_boolean()) fail(where, "expected true or false");
  return value.get<bool>();
}

std::vector<Json> expect_array(const Json& value, std::string_view where) {
  if (!value.is_array()) fail(where, "expected a list");
  return std::vector<Json>(value.begin(), value.end());
}

ScopeValues expect_scope(const Json& value, std::string_view where) {
  // The member check runs first, so a misspelt `alow` is an error instead of an empty list.
  expect_object(value, where, {"allow", "deny"});
  ScopeValues scope;
  std::string w(where);
  if (value.contains("allow")) scope.allow = expect_array(value["allow"], w + ".allow");
  if (value.contains("deny")) scope.deny = expect_array(value["deny"], w + ".deny");
  return scope;
}

}  // namespace pane::access_gen
