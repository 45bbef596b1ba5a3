/*
 * Reads a facility's JSON catalogue and compares its command names with those in the dispatch
 * table. Each command in the table must be listed in the catalogue, and each command that the
 * default set grants must be in the table. Facility tests call table_names on their commands and
 * pass the result to expect_table_matches_catalogue, which loads the catalogue itself.
 */
#pragma once

// Test helper: a facility's dispatch table against its permission catalogue file, so neither
// can gain or lose a command without the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_table.hpp"
#include "pane/json.hpp"

namespace pane::detail::testing {

struct CatalogueCommands {
  std::vector<std::string> all;
  std::vector<std::string> in_default_set;
};

inline CatalogueCommands read_catalogue(std::string_view facility) {
  const std::string file =
      std::string(PANE_PERMISSIONS_DIR) + "/" + std::string(facility) + ".json";
  std::ifstream in(file);
  // With exceptions turned off, a missing file or malformed JSON gives a discarded value, which
  // the check below turns into a test failure.
  Json doc = Json::parse(in, nullptr, false);
  CatalogueCommands out;
  if (doc.is_discarded() || !doc.is_object()) {
    ADD_FAILURE() << "cannot read " << file;
    return out;
  }
  const Json defaults = doc.value("default", Json::array());
  for (const Json& command : doc.value("commands", Json::array())) {
    std::string name = command.get<std::string>();
    // Commands use underscores and permissions use hyphens: `default_window_icon` is granted by
    // `allow-default-window-icon`.
    std::string permission = "allow-" + name;
    std::replace(permission.begin(), permission.end(), '_', '-');
    if (std::find(defaults.begin(), defaults.end(), Json(permission)) != defaults.end())
      out.in_default_set.push_back(name);
    // The move comes last because the default-set branch above still needs the name.
    out.all.push_back(std::move(name));
  }
  return out;
}

// The views do not own their text, so the command names must outlive the returned list.
inline std::vector<std::string_view> table_names(std::span<const Command> table) {
  std::vector<std::string_view> names;
  for (const Command& c : table) names.push_back(c.name);
  return names;
}

inline void expect_table_matches_catalogue(std::string_view facility,
                                           const std::vector<std::string_view>& table) {
  const CatalogueCommands catalogue = read_catalogue(facility);
  // Stops at an empty catalogue, which would otherwise report every table command as unlisted.
  // ASSERT returns from the function, so this helper has to return void.
  ASSERT_FALSE(catalogue.all.empty()) << facility;
  for (std::string_view name : table) {
    EXPECT_NE(std::find(catalogue.all.begin(), catalogue.all.end(), name), catalogue.all.end())
        << facility << " handles `" << name << "`, which its catalogue does not list";
  }
  for (const std::string& name : catalogue.in_default_set) {
    EXPECT_NE(std::find(table.begin(), table.end(), name), table.end())
        << facility << "'s default set grants `" << name << "`, which it does not handle";
  }
}

}  // namespace pane::detail::testing
