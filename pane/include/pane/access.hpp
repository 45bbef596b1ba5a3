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
  std::string url_pattern;  // remote contexts only; a glob over the caller's URL

  bool operator==(const ExecutionContext&) const = default;
};

struct GrantRecord {
  ExecutionContext context;
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  std::optional<std::uint64_t> scope_id;

  bool operator==(const GrantRecord&) const = default;
};

struct ScopeValues {
  std::vector<Json> allow;
  std::vector<Json> deny;

  bool operator==(const ScopeValues&) const = default;
};

struct ResolvedAccess {
  std::map<std::string, std::vector<GrantRecord>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantRecord>, std::less<>> denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;

  bool operator==(const ResolvedAccess&) const = default;
};

// Read-only after construction; copies share one table and its lock.
class AccessTable {
 public:
  AccessTable() : state_(std::make_shared<State>()) {}
  explicit AccessTable(ResolvedAccess resolved)
      : state_(std::make_shared<State>(std::move(resolved))) {}

  // The grant records that admit the call, or nothing. A denied key admits nothing whatever the
  // caller; otherwise a record admits when its context agrees with the origin and one of its
  // web-view patterns matches `webview` or one of its window patterns matches `window`.
  std::optional<std::vector<GrantRecord>> resolve(std::string_view key, std::string_view window,
                                                  std::string_view webview,
                                                  const CallOrigin& origin) const;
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
