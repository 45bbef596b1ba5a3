#pragma once

// The access check every page call passes before it is dispatched, and the texts of the
// refusals that happen on the way to a command.

#include <string>
#include <string_view>
#include <vector>

#include "pane/access.hpp"

namespace pane {

// The framework's own channel-data command; it needs no grant.
inline constexpr std::string_view kChannelFetchKey = "plugin:__channel__|fetch";

enum class CommandKind { App, Facility };

struct CommandKey {
  CommandKind kind = CommandKind::App;
  std::string facility;  // facility commands only
  std::string command;   // the bare command name; an application command's is the key
};

// `plugin:<facility>|<command>` is a facility command, split at the first `|` (a key without
// one has an empty command name); any other key is an application command.
CommandKey parse_command_key(std::string_view key);

struct CallCheck {
  bool admitted = false;
  std::string refusal;  // the rejection text when not admitted
  CommandKey target;
  std::vector<GrantRecord> grants;  // the records that admitted the call
};

// Checks one call against the table. It looks at nothing but the key as sent, the caller's
// labels and its origin, so it runs before any argument is read.
CallCheck check_call(const AccessTable& table, std::string_view key, std::string_view window,
                     std::string_view webview, const CallOrigin& origin);

std::string not_allowed_message(std::string_view key);
// No registered facility of that name.
std::string facility_not_found_message(std::string_view facility);
// The handler or facility does not know the command: the key for an application command, the
// bare command name for a facility command.
std::string command_not_found_message(std::string_view command);

}  // namespace pane
