#pragma once

// The `event` facility: pages listen for named events and emit them to each other. A listener
// belongs to the document that registered it and is delivered to that document (not to its
// web view's top frame) through the page API's callback entry; it goes away when that page
// navigates away or its window closes.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pane/facility.hpp"
#include "pane/json.hpp"

namespace pane::detail {

// Whom an event is sent to, or which sender's events a listener wants.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for the labelled kinds

  bool operator==(const EventTarget&) const = default;
};

// {kind, label}, or a bare label meaning AnyLabel. Throws std::invalid_argument with the reason.
EventTarget parse_event_target(const Json& value);

// Event names are non-empty and use only ASCII letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

// Whether a listener registered for `listener` hears an event sent to `sent`. Listeners for
// Any hear every event; otherwise the labels (and kinds, unless AnyLabel) must agree.
bool target_hears(const EventTarget& listener, const EventTarget& sent);

// The listeners of every page, in registration order.
class EventRegistry {
 public:
  struct Delivery {
    std::string webview;
    FrameRef frame;             // the document that listens
    std::uint32_t handler = 0;  // the page's callback id
    std::uint32_t id = 0;       // the listener's id
  };

  std::uint32_t listen(std::string event, EventTarget target, std::string webview,
                       std::uint32_t handler, FrameRef frame = {});
  // False when no such listener exists.
  bool unlisten(std::string_view event, std::uint32_t id);
  // Drops every listener of that web view's page.
  std::size_t forget_webview(std::string_view webview);
  // Who hears the event: every listener of the name for an emit (`sent` unset), the ones whose
  // target hears `sent` for an emit to a target.
  std::vector<Delivery> deliveries(std::string_view event,
                                   const std::optional<EventTarget>& sent) const;
  std::size_t size() const { return listeners_.size(); }

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    std::string webview;
    std::uint32_t handler;
    FrameRef frame;
  };
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

// The script that hands one event to a page's callback.
std::string delivery_script(const EventRegistry::Delivery& delivery, std::string_view event,
                            const Json& payload);

std::span<const std::string_view> event_command_names();
std::unique_ptr<Facility> make_event_facility();

}  // namespace pane::detail
