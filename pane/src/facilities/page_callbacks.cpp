/*
 * Ties script callbacks and event listeners to the page that registered them, so that a handler id
 * is not run in a page loaded later in the same web view. PageTracker, kept in the app's state,
 * numbers pages, and page_of reads the current number. PageListeners stores that number with each
 * listener, picks listeners by event name and target, and guards its list with a lock.
 * live_deliveries joins the two: it compares the stored number with the current one, returns the
 * matches and drops the stale entries.
 */
#include "facilities/page_callbacks.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "pane/args.hpp"
#include "runtime/gobject_ptr.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

// `labelled` tells whether a target of this kind carries a label that has to be present and
// compared.
struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
  bool labelled;
};

// The order here is the order in which the error for an unknown kind lists the names. The first
// entry is also the fallback of kind_entry, so Any has to stay in front.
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
  // The relation holds in both directions, but Window and Webview do not hear each other: a
  // WebviewWindow has to be on one side.
  if (sent == K::WebviewWindow) return listener == K::Window || listener == K::Webview;
  return false;
}

// Numbers the pages of each web view from the first time someone asks. The numbers come from
// one counter, so a page never gets a number an earlier page of any view had.
class PageTracker {
 public:
  // Answers 0 when the label has no web view. Real pages start at 1, because the counter is raised
  // before it is used.
  std::uint64_t current(const AppContext& app, std::string_view label) {
    WindowHandle* handle = app.window(label);
    if (handle == nullptr || handle->webview == nullptr) return 0;
    // Views are matched by pointer and not by label, so a new web view under an old label starts
    // with a fresh number.
    for (const auto& v : views_)
      if (v->view == handle->webview) return v->page;
    // Allocated separately because the signal handlers keep its address, which must not move when
    // the vector grows.
    auto view = std::make_unique<View>();
    view->owner = this;
    view->view = handle->webview;
    view->page = ++last_;
    view->signals.push_back(connect_signal(
        handle->webview, "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
          auto* v = static_cast<View*>(data);
          // Counts only on commit, the point at which the new page replaces the old one. Until
          // then callbacks still belong to the old page.
          if (event == WEBKIT_LOAD_COMMITTED) v->page = ++v->owner->last_;
        },
        view.get()));
    view->signals.push_back(connect_signal(
        handle->webview, "destroy",
        +[](GtkWidget*, gpointer data) {
          auto* v = static_cast<View*>(data);
          // The entry has to go with the widget, since a later web view could be allocated at the
          // same address and would inherit its page number. Erasing destroys the View, so v must
          // not be used after this.
          std::erase_if(v->owner->views_,
                        [&](const std::unique_ptr<View>& other) { return other.get() == v; });
        },
        view.get()));
    views_.push_back(std::move(view));
    // The view has been moved away, but last_ still equals the number it was just given.
    return last_;
  }

 private:
  struct View {
    PageTracker* owner = nullptr;
    WebKitWebView* view = nullptr;  // identity only
    std::uint64_t page = 0;
    std::vector<SignalConnection> signals;
  };
  std::vector<std::unique_ptr<View>> views_;
  std::uint64_t last_ = 0;
};

}  // namespace

// A bare string is short for an AnyLabel target: "main" means the same as {kind: "AnyLabel",
// label: "main"}. A label given with a kind that takes none is ignored.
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
  // Reached only when no name matched, since the loop returns or throws on a match.
  std::string known;
  for (const KindName& k : kKinds) known += (known.empty() ? "" : ", ") + std::string(k.name);
  throw std::invalid_argument("unknown target kind " + describe_value(*kind) +
                              ", expected one of " + known);
}

// The order of the tests matters: Any on either side wins first, then App matches only App, and
// only then do labels count. A Window listener on "main" hears a WebviewWindow "main" but not a
// Webview "main".
bool target_hears(const EventTarget& listener, const EventTarget& sent) {
  using K = EventTarget::Kind;
  if (listener.kind == K::Any || sent.kind == K::Any) return true;
  if (listener.kind == K::App || sent.kind == K::App) return listener.kind == sent.kind;
  return labelled(listener.kind) && labelled(sent.kind) && listener.label == sent.label &&
         kinds_agree(listener.kind, sent.kind);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // The ranges are spelled out so that the result does not depend on the locale, as it would
    // with std::isalnum. "file:saved" passes, while "file.saved" does not.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

void check_event_name(std::string_view command, std::string_view event) {
  if (!valid_event_name(event))
    throw ArgError("invalid args `event` for command `" + std::string(command) +
                   "`: Event name must include only alphanumeric characters, `-`, `/`, `:` "
                   "and `_`, and must not be empty");
}

// The tracker is made on first use and starts watching a web view when it is first asked about it.
// Ask when a callback is registered, so that a later load is noticed.
std::uint64_t page_of(AppContext& app, std::string_view webview) {
  return app.state().get_or_make<PageTracker>()->current(app, webview);
}

// The message is dumped on one line with non-ASCII characters escaped. Invalid UTF-8 is replaced,
// where the default setting would throw.
std::string callback_script(std::uint32_t handler, const Json& message) {
  // A page without the page API (or one that replaced it) simply ignores the call.
  return "window.__PANE__ && window.__PANE__.core.runCallback(" + std::to_string(handler) + ", " +
         message.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

std::uint32_t PageListeners::listen(std::string event, EventTarget target, std::string webview,
                                    std::uint32_t handler, FrameRef frame, std::uint64_t page) {
  std::lock_guard guard(lock_);
  // The limit keeps at least one id free, without which the search below would never end. Ids wrap
  // from UINT32_MAX to 1, passing over 0.
  if (listeners_.size() >= UINT32_MAX - 1)
    throw std::runtime_error("no listener ids are left in this run");
  while (in_use(next_id_)) next_id_ = next_id_ == UINT32_MAX ? 1 : next_id_ + 1;
  const std::uint32_t id = next_id_;
  next_id_ = id == UINT32_MAX ? 1 : id + 1;
  listeners_.push_back(Listener{Delivery{std::move(webview), frame, handler, id, page},
                                std::move(event), std::move(target)});
  return id;
}

// Takes no lock itself. listen calls it with lock_ held, and any other caller must hold it too.
bool PageListeners::in_use(std::uint32_t id) const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const Listener& l) { return l.to.id == id; });
}

// The id and the event must both match, so an id given with the wrong event removes nothing and
// answers false.
bool PageListeners::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard guard(lock_);
  return std::erase_if(listeners_,
                       [&](const Listener& l) { return l.to.id == id && l.event == event; }) > 0;
}

// Listeners of `page` itself stay: the comparison is strict, and only those with lower numbers go.
std::size_t PageListeners::forget_before(std::string_view webview, std::uint64_t page) {
  std::lock_guard guard(lock_);
  return std::erase_if(
      listeners_, [&](const Listener& l) { return l.to.webview == webview && l.to.page < page; });
}

// Returns copies made under the lock, so callers can work through them without holding it. With no
// sent target, all listeners for the event are included.
std::vector<PageListeners::Delivery> PageListeners::deliveries(
    std::string_view event, const std::optional<EventTarget>& sent) const {
  std::lock_guard guard(lock_);
  std::vector<Delivery> out;
  for (const Listener& l : listeners_) {
    if (l.event != event) continue;
    if (sent && !target_hears(l.target, *sent)) continue;
    out.push_back(l.to);
  }
  return out;
}

std::size_t PageListeners::size() const {
  std::lock_guard guard(lock_);
  return listeners_.size();
}

std::vector<PageListeners::Delivery> live_deliveries(AppContext& app, PageListeners& listeners,
                                                     std::string_view event,
                                                     const std::optional<EventTarget>& sent) {
  std::vector<PageListeners::Delivery> out;
  for (PageListeners::Delivery& d : listeners.deliveries(event, sent)) {
    const std::uint64_t page = page_of(app, d.webview);
    // A listener from page 3 is stale once the view is at page 5, and everything below 5 goes. If
    // the view is gone its page is 0, so the limit is max(0, 3 + 1) = 4, which still removes page
    // 3. Dropping entries inside the loop works because it runs over a copy of the list.
    if (d.page == page) {
      out.push_back(std::move(d));
    } else {
      // Pages only move forward, and one that went away takes its listeners along.
      listeners.forget_before(d.webview, std::max(page, d.page + 1));
    }
  }
  return out;
}

}  // namespace pane::detail
