/*
 * Carries named events between pages. `listen` stores a listener with its web view, frame, page
 * number and callback number, and `emit` and `emit_to` turn the matching listeners into scripts
 * run in their own documents. `handle` looks the command up in a table of member function
 * pointers, and the four handlers share one listener store. Arguments are read before that store
 * changes or a script is sent, so a bad argument leaves by exception with nothing half done.
 */
#include "facilities/event.hpp"

#include <array>
#include <stdexcept>

#include "pane/args.hpp"

namespace pane::detail {
namespace {

constexpr std::string_view kFacility = "event";

std::string event_arg(const Invocation& call) {
  std::string event = arg<std::string>(call, "event");
  check_event_name(call.command, event);
  return event;
}

// With `required` set, a missing target throws from `arg`; otherwise it yields a default
// EventTarget. A target that is present but malformed throws in both cases.
EventTarget target_arg(const Invocation& call, bool required) {
  std::optional<Json> value = required ? std::optional<Json>(arg<Json>(call, "target"))
                                       : optional_arg<Json>(call, "target");
  if (!value) return EventTarget{};
  try {
    return parse_event_target(*value);
  } catch (const std::invalid_argument& e) {
    // The parser knows neither the argument nor the command, so its reason is wrapped here into
    // the text the page sees.
    throw ArgError("invalid args `target` for command `" + call.command + "`: " + e.what());
  }
}

// Declared ahead because the table's member pointer type needs the class name, while `handle`
// needs the finished table.
class EventFacility;

using Handler = void (EventFacility::*)(AppContext&, Invocation&);
struct EventCommand {
  std::string_view name;
  Handler run;
};

class EventFacility final : public Facility {
 public:
  std::string_view name() const override { return kFacility; }
  bool handle(AppContext& app, Invocation& call) override;

  void listen(AppContext& app, Invocation& call) {
    std::string event = event_arg(call);
    EventTarget target = target_arg(call, false);
    auto handler = arg<std::uint32_t>(call, "handler");
    // The same number decides which older listeners go and marks the new one. The reply is the id
    // that `unlisten` later takes as `eventId`.
    const std::uint64_t page = page_of(app, call.webview);
    // What earlier pages of this web view left goes now, not when their event next comes.
    listeners_.forget_before(call.webview, page);
    call.reply.resolve(Json(listeners_.listen(std::move(event), std::move(target), call.webview,
                                              handler, call.frame, page)));
  }

  void unlisten(AppContext&, Invocation& call) {
    std::string event = event_arg(call);
    auto id = arg<std::uint32_t>(call, "eventId");
    // Removing a listener twice is harmless: the page's own bookkeeping may race a navigation.
    listeners_.unlisten(event, id);
    call.reply.resolve(Json());
  }

  void emit(AppContext& app, Invocation& call) {
    std::string event = event_arg(call);
    Json payload = optional_arg<Json>(call, "payload").value_or(Json());
    send(app, event, payload, std::nullopt);
    call.reply.resolve(Json());
  }

  void emit_to(AppContext& app, Invocation& call) {
    // Read before the event, so a call that lacks both is rejected for its target.
    EventTarget target = target_arg(call, true);
    std::string event = event_arg(call);
    Json payload = optional_arg<Json>(call, "payload").value_or(Json());
    send(app, event, payload, target);
    call.reply.resolve(Json());
  }

 private:
  void send(AppContext& app, std::string_view event, const Json& payload,
            const std::optional<EventTarget>& target) {
    for (const auto& d : live_deliveries(app, listeners_, event, target)) {
      // Built anew for each delivery because the id is that of the listener being called.
      const Json message = {{"event", event}, {"id", d.id}, {"payload", payload}};
      app.evaluate_script_in(d.webview, d.frame, callback_script(d.handler, message));
    }
  }

  PageListeners listeners_;
};

constexpr std::array<EventCommand, 4> kCommands = {{
    {"emit", &EventFacility::emit},
    {"emit_to", &EventFacility::emit_to},
    {"listen", &EventFacility::listen},
    {"unlisten", &EventFacility::unlisten},
}};

// Listed by index, so a new command needs an entry here and a larger size on both arrays.
constexpr std::array<std::string_view, 4> kCommandNames = {kCommands[0].name, kCommands[1].name,
                                                           kCommands[2].name, kCommands[3].name};

bool EventFacility::handle(AppContext& app, Invocation& call) {
  for (const EventCommand& c : kCommands) {
    if (c.name != call.command) continue;
    (this->*c.run)(app, call);
    return true;
  }
  return false;
}

}  // namespace

std::span<const std::string_view> event_command_names() { return kCommandNames; }

std::unique_ptr<Facility> make_event_facility() { return std::make_unique<EventFacility>(); }

}  // namespace pane::detail
