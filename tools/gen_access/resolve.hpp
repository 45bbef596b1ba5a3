#pragma once

// Applies the application's grants to the catalogue, giving the table the program consults.

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue.hpp"

namespace pane::access_gen {

// One entry of a grant's permission list: an identifier, and scope values that apply to what
// it admits (an entry written as a plain string has none).
struct GrantedPermission {
  std::string identifier;
  ScopeValues scope;
};

// A grant: which pages (local ones, and remote ones by URL pattern) in which windows or web
// views may use which permissions.
struct Capability {
  std::string identifier;
  std::string source;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<GrantedPermission> permissions;
};

Capability parse_capability(const Source& source);
std::vector<Capability> load_capabilities(const std::vector<std::filesystem::path>& files);

// Every allowed or denied command gets one record per execution context of each grant that
// names it; permissions that carry scope values give a command scope when they name commands
// and add to the facility's global scope when they name none. Throws Error naming an unknown
// permission or set and the grant it appears in.
ResolvedAccess resolve(const Catalogue& catalogue, const std::vector<Capability>& capabilities);

}  // namespace pane::access_gen
