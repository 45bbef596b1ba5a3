#pragma once

// Strict readers for the generator's JSON inputs: every fault is an Error naming where it is.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.hpp"

namespace pane::access_gen {

[[noreturn]] void fail(std::string_view where, std::string_view what);

// Requires an object whose members are all among `known`.
const Json& expect_object(const Json& value, std::string_view where,
                          std::initializer_list<std::string_view> known);
std::string expect_string(const Json& value, std::string_view where);
std::vector<std::string> expect_strings(const Json& value, std::string_view where);
bool expect_bool(const Json& value, std::string_view where);
std::vector<Json> expect_array(const Json& value, std::string_view where);
// The scope-values object {"allow": [...], "deny": [...]}; either list may be left out.
ScopeValues expect_scope(const Json& value, std::string_view where);

}  // namespace pane::access_gen
