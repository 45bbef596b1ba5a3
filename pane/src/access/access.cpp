/*
 * Decides whether a page call is admitted and gathers the scope values that go with it. resolve
 * narrows the records under a command key to those that fit the caller, and scopes_for turns such
 * records into allow and deny lists. Both hold the table's lock for the whole call and return
 * copies, so a result does not depend on the table afterwards.
 */
#include "pane/access.hpp"

#include <algorithm>
#include <set>

#include "pane/glob.hpp"

namespace pane {
namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, text); });
}

// A local context fits only a local caller, and the URL is not looked at then. The glob decides
// only when both sides are remote.
bool context_agrees(const ExecutionContext& context, const CallOrigin& origin) {
  if (context.local || origin.local) return context.local && origin.local;
  return glob_match(context.url_pattern, origin.url);
}

void append(ScopeValues& into, const ScopeValues& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

}  // namespace

std::optional<std::vector<GrantRecord>> AccessTable::resolve(std::string_view key,
                                                             std::string_view window,
                                                             std::string_view webview,
                                                             const CallOrigin& origin) const {
  std::lock_guard guard(state_->lock);
  const ResolvedAccess& table = state_->table;
  // Denial goes by key alone and comes first: the contexts and patterns of the denying records are
  // not read.
  if (table.denied.find(key) != table.denied.end()) return std::nullopt;
  auto found = table.allowed.find(key);
  if (found == table.allowed.end()) return std::nullopt;

  std::vector<GrantRecord> admitting;
  for (const GrantRecord& record : found->second) {
    if (!context_agrees(record.context, origin)) continue;
    // One matching list is enough. An empty list matches nothing, so a record with both lists
    // empty admits nobody.
    if (any_matches(record.webviews, webview) || any_matches(record.windows, window)) {
      admitting.push_back(record);
    }
  }
  // Refusal is always nullopt, never an empty list, so callers may take has_value() as admission.
  if (admitting.empty()) return std::nullopt;
  return admitting;
}

ScopeValues AccessTable::scopes_for(std::string_view facility,
                                    const std::vector<GrantRecord>& grants) const {
  std::lock_guard guard(state_->lock);
  const ResolvedAccess& table = state_->table;
  ScopeValues scopes;
  std::set<std::uint64_t> seen;
  for (const GrantRecord& record : grants) {
    // The insert fails for an id already seen, so records with scopes 2, 1, 2 contribute scope 2,
    // then scope 1.
    if (!record.scope_id || !seen.insert(*record.scope_id).second) continue;
    if (auto scope = table.command_scopes.find(*record.scope_id);
        scope != table.command_scopes.end()) {
      append(scopes, scope->second);
    }
  }
  // Added even when `grants` is empty, so a non-empty result does not show that a call was
  // admitted.
  if (auto global = table.global_scopes.find(facility); global != table.global_scopes.end()) {
    append(scopes, global->second);
  }
  return scopes;
}

}  // namespace pane
