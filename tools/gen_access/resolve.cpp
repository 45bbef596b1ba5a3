/*
 * Turns capability documents into the access table. parse_capability checks a document and fills a
 * Capability; resolve() feeds these in order to one Resolver, which expands each permission name
 * through the catalogue and files the result as command records, command scopes or facility-wide
 * scopes. The Resolver accumulates the table and the scope counter across grants, so take() comes
 * last, after every apply().
 */
#include "resolve.hpp"

#include <algorithm>
#include <set>

#include "json_read.hpp"

namespace pane::access_gen {
namespace {

// The key under which the table files a command: facility `x` and command `go` give `plugin:x|go`.
std::string command_key(const CatalogueEntry& entry, const std::string& command) {
  return "plugin:" + entry.facility + "|" + command;
}

// Keeps the order of first appearance and drops values equal to one already present, including
// repeats within `values`.
void add_unique(std::vector<Json>& into, const std::vector<Json>& values) {
  for (const Json& value : values) {
    if (std::find(into.begin(), into.end(), value) == into.end()) into.push_back(value);
  }
}

void add_record(std::vector<GrantRecord>& records, const GrantRecord& record) {
  if (std::find(records.begin(), records.end(), record) == records.end()) {
    records.push_back(record);
  }
}

// The local context comes first, then one per URL in the order written; a local grant with two
// URLs gives three.
std::vector<ExecutionContext> contexts_of(const Capability& capability) {
  std::vector<ExecutionContext> contexts;
  if (capability.local) contexts.push_back(ExecutionContext{.local = true, .url_pattern = {}});
  for (const std::string& url : capability.remote_urls) {
    contexts.push_back(ExecutionContext{.local = false, .url_pattern = url});
  }
  return contexts;
}

GrantedPermission parse_granted(const Json& value, const std::string& where) {
  // The short form: a bare string is the identifier, with no scope values of its own.
  if (value.is_string()) return GrantedPermission{value.get<std::string>(), {}};
  expect_object(value, where, {"identifier", "allow", "deny"});
  if (!value.contains("identifier")) fail(where, "missing field `identifier`");
  GrantedPermission granted;
  granted.identifier = expect_string(value["identifier"], where + ".identifier");
  if (value.contains("allow")) granted.scope.allow = expect_array(value["allow"], where + ".allow");
  if (value.contains("deny")) granted.scope.deny = expect_array(value["deny"], where + ".deny");
  return granted;
}

class Resolver {
 public:
  // Holds a reference, so the catalogue must outlive the resolver.
  explicit Resolver(const Catalogue& catalogue) : catalogue_(catalogue) {}

  void apply(const Capability& capability) {
    const std::string where =
        "capability `" + capability.identifier + "` (" + capability.source + ")";
    const std::vector<ExecutionContext> contexts = contexts_of(capability);
    for (const GrantedPermission& granted : capability.permissions) {
      std::vector<Expanded> expanded;
      try {
        expanded = catalogue_.expand(granted.identifier);
      } catch (const Error& e) {
        // The catalogue knows only the permission name, so the grant and its file are put in front
        // of the message here.
        throw Error(where + ": " + e.what());
      }
      for (const Expanded& item : expanded) {
        apply_one(capability, contexts, *item.entry, *item.permission, granted.scope);
      }
    }
  }

  // Moves the table out, so it is meant to be called once, at the end.
  ResolvedAccess take() { return std::move(table_); }

 private:
  void apply_one(const Capability& capability, const std::vector<ExecutionContext>& contexts,
                 const CatalogueEntry& entry, const Permission& permission,
                 const ScopeValues& extra) {
    // A copy, because the grant's extra values must not leak into the catalogue's permission,
    // which other grants share.
    ScopeValues scope = permission.scope;
    add_unique(scope.allow, extra.allow);
    add_unique(scope.deny, extra.deny);
    const bool has_scope = !scope.allow.empty() || !scope.deny.empty();

    // With no command to attach to, the values widen the facility's global scope. That scope
    // records no window or context, so values from different grants merge into one list.
    if (permission.allow_commands.empty() && permission.deny_commands.empty()) {
      ScopeValues& global = table_.global_scopes[entry.facility];
      add_unique(global.allow, scope.allow);
      add_unique(global.deny, scope.deny);
      return;
    }
    // Stays empty for an unscoped permission, which keeps its records equal when it is granted
    // again, so add_record can drop the repeat.
    std::optional<std::uint64_t> scope_id;
    if (has_scope) {
      // One id serves all commands and contexts of this permission, but a later scoped permission
      // gets a new one even if its values are the same.
      scope_id = next_scope_id_++;
      table_.command_scopes.emplace(*scope_id, std::move(scope));
    }
    auto add = [&](auto& map, const std::vector<std::string>& commands) {
      for (const std::string& command : commands) {
        // Creates the key before looking at the contexts; parse_capability has already refused
        // grants with no context, so the list does not stay empty.
        auto& records = map[command_key(entry, command)];
        for (const ExecutionContext& context : contexts) {
          add_record(records, GrantRecord{.context = context,
                                          .windows = capability.windows,
                                          .webviews = capability.webviews,
                                          .scope_id = scope_id});
        }
      }
    };
    add(table_.allowed, permission.allow_commands);
    add(table_.denied, permission.deny_commands);
  }

  const Catalogue& catalogue_;
  ResolvedAccess table_;
  // Runs on across all grants, so ids are unique within the whole table.
  std::uint64_t next_scope_id_ = 1;
};

}  // namespace

Capability parse_capability(const Source& source) {
  const Json& doc = source.document;
  // Until the identifier has been read, errors can name only the source; after that, `where`
  // carries both.
  expect_object(
      doc, source.name,
      {"identifier", "description", "local", "remote", "windows", "webviews", "permissions"});
  if (!doc.contains("identifier")) fail(source.name, "missing field `identifier`");
  Capability capability;
  capability.source = source.name;
  capability.identifier = expect_string(doc["identifier"], source.name + ".identifier");
  if (capability.identifier.empty()) fail(source.name, "the identifier is empty");
  const std::string where = "capability `" + capability.identifier + "` (" + source.name + ")";

  // Checked for its type only; the text is not kept.
  if (doc.contains("description")) expect_string(doc["description"], where + ".description");
  if (doc.contains("local")) capability.local = expect_bool(doc["local"], where + ".local");
  if (doc.contains("remote")) {
    const Json& remote = expect_object(doc["remote"], where + ".remote", {"urls"});
    if (remote.contains("urls")) {
      capability.remote_urls = expect_strings(remote["urls"], where + ".remote.urls");
    }
  }
  if (doc.contains("windows")) {
    capability.windows = expect_strings(doc["windows"], where + ".windows");
  }
  if (doc.contains("webviews")) {
    capability.webviews = expect_strings(doc["webviews"], where + ".webviews");
  }
  // The three tests must stay in this order: the member has to exist before it is read, and be a
  // list before its emptiness means anything.
  if (!doc.contains("permissions") || !doc["permissions"].is_array() ||
      doc["permissions"].empty()) {
    fail(where, "`permissions` must be a non-empty list");
  }
  for (const Json& item : doc["permissions"]) {
    capability.permissions.push_back(parse_granted(item, where + ".permissions"));
  }

  // A grant that reaches no page is a mistake, not a harmless no-op.
  if (capability.windows.empty() && capability.webviews.empty()) {
    fail(where, "names no window or web view");
  }
  if (!capability.local && capability.remote_urls.empty()) fail(where, "applies to no page");
  return capability;
}

std::vector<Capability> load_capabilities(const std::vector<std::filesystem::path>& files) {
  std::vector<Capability> capabilities;
  for (const auto& file : files) capabilities.push_back(parse_capability(read_source(file)));
  return capabilities;
}

ResolvedAccess resolve(const Catalogue& catalogue, const std::vector<Capability>& capabilities) {
  std::set<std::string> identifiers;
  Resolver resolver(catalogue);
  for (const Capability& capability : capabilities) {
    // insert() reports false for an identifier seen before, so a duplicate stops the run before
    // its grant is applied.
    if (!identifiers.insert(capability.identifier).second) {
      throw Error(capability.source + ": capability `" + capability.identifier +
                  "` is defined twice");
    }
    resolver.apply(capability);
  }
  return resolver.take();
}

}  // namespace pane::access_gen
