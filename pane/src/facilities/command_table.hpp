/*
 * Runs a facility from a fixed table: the first entry whose name equals the command handles the
 * call, and an unknown name returns false without touching the reply.
 */
#pragma once

// A facility whose commands are a table of names and handlers.

#include <span>
#include <string>
#include <string_view>

#include "pane/facility.hpp"

namespace pane::detail {

struct Command {
  std::string_view name;
  void (*run)(AppContext& app, Invocation& call);
};

class TableFacility : public Facility {
 public:
  TableFacility(std::string_view name, std::span<const Command> commands)
      : name_(name), commands_(commands) {}
  std::string_view name() const override { return name_; }
  bool handle(AppContext& app, Invocation& call) override {
    for (const Command& c : commands_) {
      if (c.name != call.command) continue;
      c.run(app, call);
      return true;
    }
    return false;
  }
  std::span<const Command> commands() const { return commands_; }

 private:
  std::string name_;
  // Only a view: the table must outlive the facility, as a constexpr array at namespace scope
  // does.
  std::span<const Command> commands_;
};

}  // namespace pane::detail
