/*
 * Looks up a call's command in a small table and answers it with a greeting or an argument error.
 */
#include "greet.hpp"

#include <utility>

#include "pane/args.hpp"

namespace vorix {
namespace {

void greet(pane::Invocation& call) {
  call.reply.resolve(pane::Json(greeting(pane::arg<std::string>(call, "name"))));
}

using Command = void (*)(pane::Invocation&);
constexpr std::pair<std::string_view, Command> kCommands[] = {
    {"greet", greet},
};

}  // namespace

std::string greeting(std::string_view name) {
  std::string text = "Hello, ";
  text += name;
  text += "! You've been greeted from C++!";
  return text;
}

bool handle_command(pane::Invocation& call) {
  for (const auto& [name, command] : kCommands) {
    if (call.command != name) continue;
    try {
      command(call);
    } catch (const pane::ArgError& e) {
      // A missing or wrongly typed argument becomes a rejected reply, and the call still counts as
      // handled below.
      call.reply.reject(e.what());
    }
    return true;
  }
  return false;
}

}  // namespace vorix
