/*
 * Splits a command key into its target, then decides from the access table whether the call may go
 * ahead. The target is filled in before the decision, so a refused call carries it too.
 */
#include "access/call_check.hpp"

namespace pane {
namespace {

constexpr std::string_view kFacilityPrefix = "plugin:";

}  // namespace

CommandKey parse_command_key(std::string_view key) {
  if (!key.starts_with(kFacilityPrefix)) {
    return CommandKey{.kind = CommandKind::App, .facility = {}, .command = std::string(key)};
  }
  std::string_view rest = key.substr(kFacilityPrefix.size());
  // Without a bar, `bar` is npos and substr(0, npos) takes the whole rest: `plugin:window` gives
  // facility `window` and an empty command.
  std::size_t bar = rest.find('|');
  std::string_view facility = rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  return CommandKey{.kind = CommandKind::Facility,
                    .facility = std::string(facility),
                    .command = std::string(command)};
}

CallCheck check_call(const AccessTable& table, std::string_view key, std::string_view window,
                     std::string_view webview, const CallOrigin& origin) {
  CallCheck check;
  check.target = parse_command_key(key);
  auto grants = table.resolve(key, window, webview, origin);
  // A missing record is no obstacle for a local application command: `foo` from a local page is
  // admitted with empty grants, from a remote page it is refused.
  const bool counts = check.target.kind == CommandKind::Facility || !origin.local;
  if (!grants && counts && key != kChannelFetchKey) {
    check.refusal = not_allowed_message(key);
    return check;
  }
  check.admitted = true;
  if (grants) check.grants = std::move(*grants);
  return check;
}

std::string not_allowed_message(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::string facility_not_found_message(std::string_view facility) {
  return "plugin " + std::string(facility) + " not found";
}

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace pane
