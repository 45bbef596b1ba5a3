#pragma once

// Which URLs `open_url` may hand to the desktop, as the access table's scope values say.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane/access.hpp"

namespace pane::opener {

// A scope value is an object with a `url` glob (whole text, case-sensitive, `*` crossing `/`)
// and an optional `app`:
//   - absent or false: a call that names no program;
//   - true: a call naming any program or none;
//   - a string: a call naming exactly that program.
// Values of another shape never match. A denied value with no `app` denies the URL whichever
// program is named (as does one with `app` false), so naming a program cannot sidestep a deny.
bool url_value_matches(const Json& value, std::string_view url,
                       std::optional<std::string_view> with);

// Denied values first, then allowed ones. Nothing when the URL may be opened, else the
// refusal text: "Not allowed to open url {url}" and " with {program}" when one was named.
std::optional<std::string> check_open_url(const ScopeValues& scope, std::string_view url,
                                          std::optional<std::string_view> with);

// The same with the scope the table gives the opener for the call's admitting records.
std::optional<std::string> check_open_url(const AccessTable& table,
                                          const std::vector<GrantRecord>& grants,
                                          std::string_view url,
                                          std::optional<std::string_view> with);

}  // namespace pane::opener
