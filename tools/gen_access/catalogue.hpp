#pragma once

// The permission catalogue: per facility, its commands, their derived allow/deny permissions,
// any extra permissions and the default set. Read at build time only.

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pane/access.hpp"
#include "pane/json.hpp"

namespace pane::access_gen {

// A fault in the catalogue or a grant; the message is one line that names it.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One input document and the name it is reported under (normally its path).
struct Source {
  std::string name;
  Json document;
};

Source read_source(const std::filesystem::path& path);

struct Permission {
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  ScopeValues scope;
};

struct CatalogueEntry {
  std::string key;       // `core:window`, `opener`, `core`
  std::string facility;  // the name its commands are sent under: `window`, `opener`
  std::string source;
  std::vector<std::string> commands;  // in catalogue order
  std::map<std::string, Permission, std::less<>> permissions;
  std::vector<std::string> default_set;  // names in this entry or qualified identifiers
};

// One permission that an identifier stands for.
struct Expanded {
  const CatalogueEntry* entry = nullptr;
  std::string name;
  const Permission* permission = nullptr;
};

class Catalogue {
 public:
  std::map<std::string, CatalogueEntry, std::less<>> entries;

  const CatalogueEntry* find(std::string_view key) const;
  std::size_t permission_count() const;
  // The permissions a qualified identifier (`core:window:allow-title`, `core:default`) stands
  // for, default sets expanded in order. Throws Error naming an unknown permission or set.
  std::vector<Expanded> expand(std::string_view identifier) const;

 private:
  void expand_into(std::string_view identifier, const CatalogueEntry* within,
                   std::vector<std::string>& trail, std::vector<Expanded>& out) const;
};

// Builds and checks the catalogue: entry shapes, command and permission names, and that every
// default set expands.
Catalogue parse_catalogue(const std::vector<Source>& sources);
Catalogue load_catalogue(const std::vector<std::filesystem::path>& files);

// `allow-set-title` for `set_title`.
std::string permission_name(std::string_view prefix, std::string_view command);

}  // namespace pane::access_gen
