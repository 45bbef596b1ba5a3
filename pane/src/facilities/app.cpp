#include "facilities/app.hpp"

#include <stdexcept>

#include "facilities/command_table.hpp"
#include "facilities/event.hpp"
#include "facilities/image.hpp"
#include "facilities/resources.hpp"
#include "pane/args.hpp"
#include "pane/version.hpp"
#include "platform/bundle_kind.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {

namespace {

// Counts the pages each web view commits to, from the first time someone asks.
class PageGenerations {
 public:
  std::uint64_t current(std::string_view label) {
    Runtime* runtime = Runtime::current();
    WindowHandle* handle = runtime ? runtime->window_by_label(label) : nullptr;
    if (handle == nullptr || handle->webview == nullptr) return 0;
    for (const auto& w : watches_)
      if (w->view == handle->webview) return w->generation;
    auto watch = std::make_unique<Watch>();
    watch->owner = this;
    watch->view = handle->webview;
    watch->signals.push_back(connect_signal(
        handle->webview, "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
          if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<Watch*>(data)->generation;
        },
        watch.get()));
    watch->signals.push_back(connect_signal(
        handle->webview, "destroy",
        +[](GtkWidget*, gpointer data) {
          auto* w = static_cast<Watch*>(data);
          std::erase_if(w->owner->watches_,
                        [&](const std::unique_ptr<Watch>& other) { return other.get() == w; });
        },
        watch.get()));
    watches_.push_back(std::move(watch));
    return 0;
  }

 private:
  struct Watch {
    PageGenerations* owner = nullptr;
    WebKitWebView* view = nullptr;  // identity only
    std::uint64_t generation = 0;
    std::vector<SignalConnection> signals;
  };
  std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace

std::uint64_t page_generation(AppContext& app, std::string_view webview) {
  auto pages = app.state().get<PageGenerations>();
  if (!pages) {
    pages = std::make_shared<PageGenerations>();
    app.state().manage(pages);
  }
  return pages->current(webview);
}

std::uint32_t AppListeners::add(std::string event, std::string webview, std::uint32_t callback,
                                std::uint64_t page) {
  std::lock_guard guard(lock_);
  if (next_ == 0) throw std::runtime_error("no listener ids are left in this run");
  const std::uint32_t id = next_++;
  listeners_.push_back(Listener{id, std::move(event), std::move(webview), callback, page});
  return id;
}

void AppListeners::forget_before(std::string_view webview, std::uint64_t page) {
  std::lock_guard guard(lock_);
  std::erase_if(listeners_,
                [&](const Listener& l) { return l.webview == webview && l.page < page; });
}

bool AppListeners::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard guard(lock_);
  return std::erase_if(listeners_,
                       [&](const Listener& l) { return l.id == id && l.event == event; }) > 0;
}

std::vector<AppListeners::Listener> AppListeners::listening(std::string_view event) const {
  std::lock_guard guard(lock_);
  std::vector<Listener> out;
  for (const Listener& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

std::string run_callback_script(std::uint32_t callback, const Json& payload) {
  // ASCII-only JSON is a valid script expression whatever the payload holds.
  return "window.__PANE__ && window.__PANE__.core.runCallback(" + std::to_string(callback) + ", " +
         payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

namespace {

AppListeners& listeners(AppContext& app) {
  auto found = app.state().get<AppListeners>();
  if (!found) {
    found = std::make_shared<AppListeners>();
    app.state().manage(found);
  }
  return *found;
}

}  // namespace

void emit_app_event(AppContext& app, std::string_view event, const Json& payload) {
  AppListeners& all = listeners(app);
  for (const AppListeners::Listener& l : all.listening(event)) {
    const std::uint64_t page = page_generation(app, l.webview);
    if (l.page != page) {
      all.forget_before(l.webview, page);
      continue;
    }
    app.evaluate_script(l.webview, run_callback_script(l.callback, payload));
  }
}

void check_event_name(std::string_view command, std::string_view event) {
  if (!valid_event_name(event))
    throw ArgError("invalid args `event` for command `" + std::string(command) +
                   "`: Event name must include only alphanumeric characters, `-`, `/`, `:` "
                   "and `_`, and must not be empty");
}

namespace {

void name(AppContext& app, Invocation& call) {
  call.reply.resolve(Json(app.definition().identity.name));
}

void version(AppContext& app, Invocation& call) {
  call.reply.resolve(Json(app.definition().identity.version.to_string()));
}

void identifier(AppContext& app, Invocation& call) {
  call.reply.resolve(Json(app.definition().settings.identifier));
}

void framework_version(AppContext&, Invocation& call) {
  call.reply.resolve(Json(std::string(kFrameworkVersion)));
}

void supports_multiple_windows(AppContext&, Invocation& call) { call.reply.resolve(Json(true)); }

void bundle_type(AppContext&, Invocation& call) {
  std::optional<BundleKind> kind = own_bundle_kind();
  call.reply.resolve(kind ? Json(std::string(bundle_kind_name(*kind))) : Json());
}

void register_listener(AppContext& app, Invocation& call) {
  std::string event = arg<std::string>(call, "event");
  const auto callback = arg<std::uint32_t>(call, "handler");
  check_event_name(call.command, event);
  call.reply.resolve(Json(listeners(app).add(std::move(event), call.webview, callback,
                                             page_generation(app, call.webview))));
}

void remove_listener(AppContext& app, Invocation& call) {
  const std::string event = arg<std::string>(call, "event");
  const auto id = arg<std::uint32_t>(call, "id");
  if (!listeners(app).remove(event, id))
    throw std::invalid_argument("no listener with id " + std::to_string(id) + " for event " +
                                event);
  call.reply.resolve(Json());
}

// Pages hold the icon as an image of their own: closing it leaves the definition's pixels.
void default_window_icon(AppContext& app, Invocation& call) {
  const auto& icon = app.definition().default_window_icon;
  if (!icon) {
    call.reply.resolve(Json());
    return;
  }
  auto image = std::make_shared<ImageResource>(
      make_image(icon->width, icon->height, Bytes(icon->rgba.begin(), icon->rgba.end())));
  call.reply.resolve(Json(resource_table(app).add(std::move(image))));
}

constexpr Command kCommands[] = {
    {"bundle_type", bundle_type},
    {"default_window_icon", default_window_icon},
    {"framework_version", framework_version},
    {"identifier", identifier},
    {"name", name},
    {"register_listener", register_listener},
    {"remove_listener", remove_listener},
    {"supports_multiple_windows", supports_multiple_windows},
    {"version", version},
};

}  // namespace

std::unique_ptr<Facility> make_app_facility() {
  return std::make_unique<TableFacility>("app", kCommands);
}

}  // namespace pane::detail
