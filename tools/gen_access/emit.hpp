#pragma once

// Writes the resolved table and the facilities' command lists as C++ for the build tree.

#include <string>
#include <string_view>

#include "catalogue.hpp"

namespace pane::access_gen {

// A .cpp defining `pane::ResolvedAccess <function>()`; `function` may be qualified
// (`vorix::access_table`). The table is built from initialisers, nothing is parsed at run time.
std::string emit_table_source(const ResolvedAccess& table, std::string_view function,
                              std::string_view header_name);
// The header declaring that function.
std::string emit_table_header(std::string_view function);

// A header with, per facility in the catalogue, `k<Facility>Commands` (its command names in
// catalogue order) and `facility_commands(name)` to look them up, in namespace `ns`.
std::string emit_command_lists(const Catalogue& catalogue, std::string_view ns);

// A C++ string literal holding exactly `text`.
std::string cpp_literal(std::string_view text);
// A C++ expression building `value` as a pane::Json.
std::string cpp_json(const Json& value);

}  // namespace pane::access_gen
