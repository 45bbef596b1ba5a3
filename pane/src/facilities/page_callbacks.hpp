#pragma once

// Calls from native code back into pages: the listeners pages register, which page of a web
// view registered them, and the script that runs a page's callback. A callback id means
// something only to the page that made it, so nothing goes to a later page of that web view,
// nor to a new window that took a closed one's label.

#include <cstdint>
#include <mutex>
#include <optional>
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

// Whether a listener registered for `listener` hears an event sent to `sent`. Listeners for
// Any hear every event; otherwise the labels (and kinds, unless AnyLabel) must agree.
bool target_hears(const EventTarget& listener, const EventTarget& sent);

// Event names are non-empty and use only ASCII letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

// Throws ArgError for `command` when the event name is not valid.
void check_event_name(std::string_view command, std::string_view event);

// Which page the web view shows: a number no other page of this run gets, followed from the
// first time it is asked for. 0 when the application has no such web view.
std::uint64_t page_of(AppContext& app, std::string_view webview);

// The script that hands `message` to the page callback `handler`. The JSON is ASCII only, so
// no payload (line separators, quotes, any text) can end the expression early.
std::string callback_script(std::uint32_t handler, const Json& message);

// Pages' listeners, in registration order.
class PageListeners {
 public:
  struct Delivery {
    std::string webview;
    FrameRef frame;             // the document that listens
    std::uint32_t handler = 0;  // the page's callback id
    std::uint32_t id = 0;       // the listener's id
    std::uint64_t page = 0;     // the page that registered it
  };

  // `first_id` is there for tests of the ids' wrap-around.
  explicit PageListeners(std::uint32_t first_id = 1) : next_id_(first_id == 0 ? 1 : first_id) {}

  // Ids are never 0 and never two live listeners' at once.
  std::uint32_t listen(std::string event, EventTarget target, std::string webview,
                       std::uint32_t handler, FrameRef frame = {}, std::uint64_t page = 0);
  // False when no listener with this id listens to this event.
  bool unlisten(std::string_view event, std::uint32_t id);
  // Drops the listeners of that web view's pages before `page`; answers how many.
  std::size_t forget_before(std::string_view webview, std::uint64_t page);
  // Who hears the event: every listener of the name for an emit (`sent` unset), the ones whose
  // target hears `sent` for an emit to a target.
  std::vector<Delivery> deliveries(std::string_view event,
                                   const std::optional<EventTarget>& sent) const;
  std::size_t size() const;

 private:
  struct Listener {
    Delivery to;
    std::string event;
    EventTarget target;
  };
  bool in_use(std::uint32_t id) const;

  mutable std::mutex lock_;
  std::vector<Listener> listeners_;
  std::uint32_t next_id_;
};

// The deliveries of the pages shown now; listeners of pages that have gone are dropped.
std::vector<PageListeners::Delivery> live_deliveries(AppContext& app, PageListeners& listeners,
                                                     std::string_view event,
                                                     const std::optional<EventTarget>& sent);

}  // namespace pane::detail
