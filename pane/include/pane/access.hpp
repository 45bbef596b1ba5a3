#pragma once

// The resolved access-control table that decides which page may call which command.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane/json.hpp"

namespace pane {

// Who is calling, as the engine reports it.
struct CallOrigin {
  bool local = false;
  std::string url;  // the calling frame's origin/URL when remote
};

struct ExecutionContext {
  bool local = true;
  std::string url_pattern;  // remote contexts only
};

struct GrantRecord {
  ExecutionContext context;
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  std::optional<std::uint64_t> scope_id;
};

struct ScopeValues {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct ResolvedAccess {
  std::map<std::string, std::vector<GrantRecord>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantRecord>, std::less<>> denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;
  bool has_app_manifest = false;
};

class AccessTable {
 public:
  AccessTable() : state_(std::make_shared<State>()) {}
  explicit AccessTable(ResolvedAccess resolved)
      : state_(std::make_shared<State>(std::move(resolved))) {}

  // The grant records that admit the call, or nothing.
  std::optional<std::vector<GrantRecord>> resolve(std::string_view key, std::string_view window,
                                                  std::string_view webview,
                                                  const CallOrigin& origin) const;
  bool has_app_manifest() const;
  // Scope values for a facility command: the records' command scopes, then the global scope.
  ScopeValues scopes_for(std::string_view facility, const std::vector<GrantRecord>& grants) const;
  const ResolvedAccess& resolved() const { return state_->table; }

 private:
  struct State {
    State() = default;
    explicit State(ResolvedAccess t) : table(std::move(t)) {}
    ResolvedAccess table;
    mutable std::mutex lock;
  };
  std::shared_ptr<State> state_;
};

}  // namespace pane
