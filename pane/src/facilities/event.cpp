#include "facilities/event.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "pane/args.hpp"
#include "runtime/gobject_ptr.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

constexpr std::string_view kFacility = "event";

struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
  bool labelled;
};

constexpr std::array<KindName, 6> kKinds = {{
    {EventTarget::Kind::Any, "Any", false},
    {EventTarget::Kind::AnyLabel, "AnyLabel", true},
    {EventTarget::Kind::App, "App", false},
    {EventTarget::Kind::Window, "Window", true},
    {EventTarget::Kind::Webview, "Webview", true},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow", true},
}};

const KindName& kind_entry(EventTarget::Kind kind) {
  for (const KindName& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds.front();
}

bool labelled(EventTarget::Kind kind) { return kind_entry(kind).labelled; }

// Which sent kinds a labelled listener kind hears, label being equal.
bool kinds_agree(EventTarget::Kind listener, EventTarget::Kind sent) {
  using K = EventTarget::Kind;
  if (listener == K::AnyLabel || sent == K::AnyLabel) return true;
  if (listener == sent) return true;
  // A web view window is both a window and a web view.
  if (listener == K::WebviewWindow) return sent == K::Window || sent == K::Webview;
  if (sent == K::WebviewWindow) return listener == K::Window || listener == K::Webview;
  return false;
}

std::string event_arg(const Invocation& call) {
  std::string event = arg<std::string>(call, "event");
  if (!valid_event_name(event)) {
    throw ArgError("invalid args `event` for command `" + call.command +
                   "`: Event name must include only alphanumeric characters, `-`, `/`, `:` "
                   "and `_`, and must not be empty");
  }
  return event;
}

EventTarget target_arg(const Invocation& call, bool required) {
  std::optional<Json> value = required ? std::optional<Json>(arg<Json>(call, "target"))
                                       : optional_arg<Json>(call, "target");
  if (!value) return EventTarget{};
  try {
    return parse_event_target(*value);
  } catch (const std::invalid_argument& e) {
    throw ArgError("invalid args `target` for command `" + call.command + "`: " + e.what());
  }
}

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

  void listen(AppContext&, Invocation& call) {
    std::string event = event_arg(call);
    EventTarget target = target_arg(call, false);
    auto handler = arg<std::uint32_t>(call, "handler");
    follow_page(call.webview);
    call.reply.resolve(Json(
        registry_.listen(std::move(event), std::move(target), call.webview, handler, call.frame)));
  }

  void unlisten(AppContext&, Invocation& call) {
    std::string event = event_arg(call);
    auto id = arg<std::uint32_t>(call, "eventId");
    // Removing a listener twice is harmless: the page's own bookkeeping may race a navigation.
    registry_.unlisten(event, id);
    call.reply.resolve(Json());
  }

  void emit(AppContext& app, Invocation& call) {
    std::string event = event_arg(call);
    Json payload = optional_arg<Json>(call, "payload").value_or(Json());
    send(app, event, payload, std::nullopt);
    call.reply.resolve(Json());
  }

  void emit_to(AppContext& app, Invocation& call) {
    EventTarget target = target_arg(call, true);
    std::string event = event_arg(call);
    Json payload = optional_arg<Json>(call, "payload").value_or(Json());
    send(app, event, payload, target);
    call.reply.resolve(Json());
  }

 private:
  void send(AppContext& app, std::string_view event, const Json& payload,
            const std::optional<EventTarget>& target) {
    for (const auto& delivery : registry_.deliveries(event, target))
      app.evaluate_script_in(delivery.webview, delivery.frame,
                             delivery_script(delivery, event, payload));
  }

  // A listener lives as long as the page that registered it: the web view's next committed
  // load or its destruction drops it, so a new page never receives calls meant for callback
  // ids of the old one.
  struct Page {
    EventFacility* owner = nullptr;
    WebKitWebView* view = nullptr;
    std::string label;
    std::vector<SignalConnection> signals;
  };

  void follow_page(const std::string& label) {
    Runtime* runtime = Runtime::current();
    WindowHandle* handle = runtime ? runtime->window_by_label(label) : nullptr;
    if (handle == nullptr || handle->webview == nullptr) return;
    for (const auto& page : pages_)
      if (page->view == handle->webview) return;
    auto page = std::make_unique<Page>();
    page->owner = this;
    page->view = handle->webview;
    page->label = label;
    page->signals.push_back(connect_signal(
        handle->webview, "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
          auto* p = static_cast<Page*>(data);
          if (event == WEBKIT_LOAD_COMMITTED) p->owner->registry_.forget_webview(p->label);
        },
        page.get()));
    page->signals.push_back(connect_signal(
        handle->webview, "destroy",
        +[](GtkWidget*, gpointer data) {
          auto* p = static_cast<Page*>(data);
          p->owner->drop_page(p);
        },
        page.get()));
    pages_.push_back(std::move(page));
  }

  void drop_page(Page* page) {
    registry_.forget_webview(page->label);
    std::erase_if(pages_, [&](const std::unique_ptr<Page>& p) { return p.get() == page; });
  }

  EventRegistry registry_;
  std::vector<std::unique_ptr<Page>> pages_;
};

constexpr std::array<EventCommand, 4> kCommands = {{
    {"emit", &EventFacility::emit},
    {"emit_to", &EventFacility::emit_to},
    {"listen", &EventFacility::listen},
    {"unlisten", &EventFacility::unlisten},
}};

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

EventTarget parse_event_target(const Json& value) {
  if (value.is_string()) return EventTarget{EventTarget::Kind::AnyLabel, value.get<std::string>()};
  if (!value.is_object())
    throw std::invalid_argument("expected a target object {kind, label} or a label string, got " +
                                describe_value(value));
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string())
    throw std::invalid_argument("the target needs a `kind` string");
  const std::string name = kind->get<std::string>();
  for (const KindName& k : kKinds) {
    if (k.name != name) continue;
    EventTarget target{k.kind, {}};
    if (!k.labelled) return target;
    auto label = value.find("label");
    if (label == value.end() || !label->is_string())
      throw std::invalid_argument("a target of kind " + name + " needs a `label` string");
    target.label = label->get<std::string>();
    return target;
  }
  std::string known;
  for (const KindName& k : kKinds) known += (known.empty() ? "" : ", ") + std::string(k.name);
  throw std::invalid_argument("unknown target kind " + describe_value(*kind) +
                              ", expected one of " + known);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

bool target_hears(const EventTarget& listener, const EventTarget& sent) {
  using K = EventTarget::Kind;
  if (listener.kind == K::Any || sent.kind == K::Any) return true;
  if (listener.kind == K::App || sent.kind == K::App) return listener.kind == sent.kind;
  return labelled(listener.kind) && labelled(sent.kind) && listener.label == sent.label &&
         kinds_agree(listener.kind, sent.kind);
}

std::uint32_t EventRegistry::listen(std::string event, EventTarget target, std::string webview,
                                    std::uint32_t handler, FrameRef frame) {
  std::uint32_t id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  listeners_.push_back(
      Listener{id, std::move(event), std::move(target), std::move(webview), handler, frame});
  return id;
}

bool EventRegistry::unlisten(std::string_view event, std::uint32_t id) {
  return std::erase_if(listeners_,
                       [&](const Listener& l) { return l.id == id && l.event == event; }) > 0;
}

std::size_t EventRegistry::forget_webview(std::string_view webview) {
  return std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

std::vector<EventRegistry::Delivery> EventRegistry::deliveries(
    std::string_view event, const std::optional<EventTarget>& sent) const {
  std::vector<Delivery> out;
  for (const Listener& l : listeners_) {
    if (l.event != event) continue;
    if (sent && !target_hears(l.target, *sent)) continue;
    out.push_back(Delivery{l.webview, l.frame, l.handler, l.id});
  }
  return out;
}

std::string delivery_script(const EventRegistry::Delivery& delivery, std::string_view event,
                            const Json& payload) {
  Json message = {{"event", event}, {"id", delivery.id}, {"payload", payload}};
  // A page without the page API (or one that replaced it) simply ignores the event.
  return "window.__PANE__&&window.__PANE__.core.runCallback(" + std::to_string(delivery.handler) +
         "," + message.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

std::span<const std::string_view> event_command_names() { return kCommandNames; }

std::unique_ptr<Facility> make_event_facility() { return std::make_unique<EventFacility>(); }

}  // namespace pane::detail
