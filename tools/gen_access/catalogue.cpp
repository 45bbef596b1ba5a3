/*
 * Turns JSON catalogue sources into a checked table of entries and expands permission identifiers
 * against it. Each source becomes one entry, whose commands each yield an allow and a deny
 * permission beside those it spells out. Checks that concern a single entry run while it is
 * parsed; those that span entries wait until all of them are in the table. Expansion follows
 * default sets recursively down to single permissions, and parsing runs it once per entry so that
 * a bad set is found at load time.
 */
#include "catalogue.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "json_read.hpp"

namespace pane::access_gen {
namespace {

constexpr std::string_view kDefaultSet = "default";
constexpr std::string_view kCorePrefix = "core:";

// The first character must be a lower-case letter. Digits and the characters in `extra` are
// allowed only after it, and empty text is refused.
bool is_name(std::string_view text, std::string_view extra) {
  if (text.empty() || !(text[0] >= 'a' && text[0] <= 'z')) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

// `core` and `core:<facility>` for the framework's facilities, `<facility>` for the others.
std::string facility_of(std::string_view key, std::string_view where) {
  // `core:window` gives `window`, while plain `core` lacks the prefix and stays `core`. `core:`
  // leaves nothing and is refused, as is a colon anywhere else.
  std::string_view facility = key.starts_with(kCorePrefix) ? key.substr(kCorePrefix.size()) : key;
  if (!is_name(facility, "_-")) {
    fail(where, "catalogue key `" + std::string(key) + "` is not `<name>` or `core:<name>`");
  }
  return std::string(facility);
}

// Splits a qualified identifier at its last colon: entry key and name within the entry.
bool split_identifier(std::string_view identifier, std::string_view& key, std::string_view& name) {
  // The last colon is the right one because a key may hold one itself: `core:window:allow-close`
  // splits into `core:window` and `allow-close`. An empty key or name is refused, and the outputs
  // are then left untouched.
  std::size_t colon = identifier.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size()) {
    return false;
  }
  key = identifier.substr(0, colon);
  name = identifier.substr(colon + 1);
  return true;
}

void add_permission(CatalogueEntry& entry, std::string name, Permission permission,
                    std::string_view where) {
  if (!entry.permissions.emplace(name, std::move(permission)).second) {
    fail(where, "permission `" + name + "` is defined twice");
  }
}

// `entry` must already hold its commands, since the names in both lists are looked up there.
Permission parse_extra_permission(const CatalogueEntry& entry, const Json& value,
                                  const std::string& where) {
  expect_object(value, where, {"commands", "scope"});
  Permission permission;
  if (value.contains("commands")) {
    const Json& commands = value["commands"];
    expect_object(commands, where + ".commands", {"allow", "deny"});
    if (commands.contains("allow")) {
      permission.allow_commands = expect_strings(commands["allow"], where + ".commands.allow");
    }
    if (commands.contains("deny")) {
      permission.deny_commands = expect_strings(commands["deny"], where + ".commands.deny");
    }
  }
  if (value.contains("scope")) permission.scope = expect_scope(value["scope"], where + ".scope");
  for (const auto* list : {&permission.allow_commands, &permission.deny_commands}) {
    for (const std::string& command : *list) {
      if (std::find(entry.commands.begin(), entry.commands.end(), command) ==
          entry.commands.end()) {
        fail(where, "names unknown command `" + command + "`");
      }
    }
  }
  // Reached also when the fields are present but their lists are empty.
  if (permission.allow_commands.empty() && permission.deny_commands.empty() &&
      permission.scope.allow.empty() && permission.scope.deny.empty()) {
    fail(where, "grants and denies nothing");
  }
  return permission;
}

CatalogueEntry parse_entry(const Source& source) {
  const Json& doc = source.document;
  expect_object(doc, source.name, {"key", "commands", "permissions", "default"});
  if (!doc.contains("key")) fail(source.name, "missing field `key`");

  CatalogueEntry entry;
  entry.source = source.name;
  entry.key = expect_string(doc["key"], source.name + ".key");
  entry.facility = facility_of(entry.key, source.name);
  const std::string where = source.name + " (" + entry.key + ")";

  if (doc.contains("commands")) {
    entry.commands = expect_strings(doc["commands"], where + ".commands");
  }
  // The views point into entry.commands, which must not change while this set is in use.
  std::set<std::string_view> seen;
  for (const std::string& command : entry.commands) {
    if (!is_name(command, "_")) fail(where, "command name `" + command + "` is not lower_case");
    if (!seen.insert(command).second) fail(where, "command `" + command + "` is listed twice");
    Permission allow, deny;
    allow.allow_commands = {command};
    deny.deny_commands = {command};
    // Command names cannot contain a hyphen, so turning underscores into hyphens never makes two
    // commands share a permission name: `read_file` gives `allow-read-file` and `deny-read-file`.
    add_permission(entry, permission_name("allow-", command), std::move(allow), where);
    add_permission(entry, permission_name("deny-", command), std::move(deny), where);
  }

  if (doc.contains("permissions")) {
    const Json& extra = doc["permissions"];
    if (!extra.is_object()) fail(where + ".permissions", "expected an object");
    for (const auto& [name, value] : extra.items()) {
      const std::string at = where + ".permissions." + name;
      // `default` is reserved because expansion treats that name as the set before it looks at the
      // permissions. A name that repeats a generated one, such as `allow-read-file`, is caught by
      // add_permission.
      if (!is_name(name, "-") || name == kDefaultSet) {
        fail(at, "`" + name + "` is not a permission name");
      }
      add_permission(entry, name, parse_extra_permission(entry, value, at), where);
    }
  }

  if (doc.contains("default")) {
    // The items are only stored here. What they refer to is checked by expansion, once every entry
    // is known.
    entry.default_set = expect_strings(doc["default"], where + ".default");
  }
  return entry;
}

// An item without a colon belongs to the entry itself. One with a colon is already complete and
// may point into another entry, including its default set.
std::string qualify(const CatalogueEntry& entry, const std::string& item) {
  return item.find(':') == std::string::npos ? entry.key + ":" + item : item;
}

}  // namespace

std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (char c : command) name.push_back(c == '_' ? '-' : c);
  return name;
}

Source read_source(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(path.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, the parser reports bad input as a discarded value, which is turned
  // into an error naming the file.
  Json doc = Json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) throw Error(path.string() + ": not valid JSON");
  return Source{path.string(), std::move(doc)};
}

const CatalogueEntry* Catalogue::find(std::string_view key) const {
  auto found = entries.find(key);
  return found == entries.end() ? nullptr : &found->second;
}

// Counts the generated permissions too but not the default sets: three commands and one extra
// permission make 7.
std::size_t Catalogue::permission_count() const {
  std::size_t count = 0;
  for (const auto& [key, entry] : entries) count += entry.permissions.size();
  return count;
}

// The results point into this catalogue, so they are valid only while it lives and its entries
// stay in place.
std::vector<Expanded> Catalogue::expand(std::string_view identifier) const {
  std::vector<std::string> trail;
  std::vector<Expanded> out;
  expand_into(identifier, nullptr, trail, out);
  return out;
}

// `within` is the entry whose default set named the identifier, or null for the outermost call,
// and serves only the error text. `trail` lists the sets now being expanded, outermost first.
void Catalogue::expand_into(std::string_view identifier, const CatalogueEntry* within,
                            std::vector<std::string>& trail, std::vector<Expanded>& out) const {
  auto fault = [&](const std::string& what) {
    if (within == nullptr) return Error(what);
    return Error(what + " in the default set of `" + within->key + "` (" + within->source + ")");
  };
  std::string_view key, name;
  if (!split_identifier(identifier, key, name)) {
    throw fault("permission `" + std::string(identifier) + "` names no catalogue entry");
  }
  const CatalogueEntry* entry = find(key);
  if (name == kDefaultSet) {
    if (entry == nullptr) throw fault("unknown permission set `" + std::string(identifier) + "`");
    // Only a set that is still open counts as a cycle, reported for example as `a:default ->
    // b:default -> a:default`.
    if (std::find(trail.begin(), trail.end(), identifier) != trail.end()) {
      std::string cycle;
      for (const std::string& step : trail) cycle += step + " -> ";
      throw Error("permission set `" + std::string(identifier) + "` includes itself: " + cycle +
                  std::string(identifier));
    }
    trail.emplace_back(identifier);
    for (const std::string& item : entry->default_set) {
      expand_into(qualify(*entry, item), entry, trail, out);
    }
    // Closing the set lets it be reached again by another route. That is not an error, and its
    // permissions then appear in `out` more than once.
    trail.pop_back();
    return;
  }
  if (entry != nullptr) {
    if (auto permission = entry->permissions.find(name); permission != entry->permissions.end()) {
      out.push_back(Expanded{entry, permission->first, &permission->second});
      return;
    }
  }
  throw fault("unknown permission `" + std::string(identifier) + "`");
}

Catalogue parse_catalogue(const std::vector<Source>& sources) {
  Catalogue catalogue;
  for (const Source& source : sources) {
    CatalogueEntry entry = parse_entry(source);
    // Checked before inserting, because emplace would silently keep the first entry and drop this
    // one.
    if (const CatalogueEntry* other = catalogue.find(entry.key)) {
      throw Error(source.name + ": catalogue key `" + entry.key + "` is also defined in " +
                  other->source);
    }
    catalogue.entries.emplace(entry.key, std::move(entry));
  }
  // Each facility's commands are sent under one name.
  std::map<std::string_view, std::string_view> facilities;
  for (const auto& [key, entry] : catalogue.entries) {
    // `core:window` and `window` share the facility `window`, which is a clash only if both have
    // commands.
    if (entry.commands.empty()) continue;
    if (auto [it, fresh] = facilities.emplace(entry.facility, key); !fresh) {
      throw Error(entry.source + ": `" + key + "` and `" + std::string(it->second) +
                  "` both send commands as `" + entry.facility + "`");
    }
  }
  // Run for its errors alone; the results are dropped. It has to wait for the full table, since a
  // default set may name an entry from a later source.
  for (const auto& [key, entry] : catalogue.entries) catalogue.expand(key + ":default");
  return catalogue;
}

Catalogue load_catalogue(const std::vector<std::filesystem::path>& files) {
  std::vector<Source> sources;
  for (const auto& file : files) sources.push_back(read_source(file));
  return parse_catalogue(sources);
}

}  // namespace pane::access_gen
