/*
 * Answers the pages' `app` commands and delivers application events to pages. The identity
 * commands read the application's definition and reply at once. Listener commands work on a
 * PageListeners object kept in the application's state, and emit_app_event reads that same object
 * to find the callbacks to run. make_app_facility ties the command names to their handlers through
 * one static table.
 */
#include "facilities/app.hpp"

#include <stdexcept>

#include "facilities/command_table.hpp"
#include "facilities/image.hpp"
#include "facilities/page_callbacks.hpp"
#include "facilities/resources.hpp"
#include "pane/args.hpp"
#include "pane/version.hpp"
#include "platform/bundle_kind.hpp"

namespace pane::detail {
namespace {

// The pages' listeners for application events.
struct AppEvents {
  PageListeners listeners;
};

// Registration, removal and delivery all reach the listeners through here, so they see the same
// object for a given application.
PageListeners& listeners(AppContext& app) {
  return app.state().get_or_make<AppEvents>()->listeners;
}

}  // namespace

// Each delivery runs a script in its own webview, calling the handler number that the page gave
// when it registered.
void emit_app_event(AppContext& app, std::string_view event, const Json& payload) {
  for (const auto& d : live_deliveries(app, listeners(app), event, std::nullopt))
    app.evaluate_script(d.webview, callback_script(d.handler, payload));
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

// The reply is null when no bundle kind is found, as for a program run unpackaged.
void bundle_type(AppContext&, Invocation& call) {
  std::optional<BundleKind> kind = own_bundle_kind();
  call.reply.resolve(kind ? Json(std::string(bundle_kind_name(*kind))) : Json());
}

void register_listener(AppContext& app, Invocation& call) {
  std::string event = arg<std::string>(call, "event");
  const auto callback = arg<std::uint32_t>(call, "handler");
  // The name is checked before any listener is touched, so a rejected call leaves the
  // registrations as they were.
  check_event_name(call.command, event);
  const std::uint64_t page = page_of(app, call.webview);
  // Listeners from an earlier page in this webview go first; their callback numbers belong to a
  // page that is gone. The new listener is then stored with the current page's number.
  listeners(app).forget_before(call.webview, page);
  call.reply.resolve(
      Json(listeners(app).listen(std::move(event), {}, call.webview, callback, call.frame, page)));
}

void remove_listener(AppContext& app, Invocation& call) {
  const std::string event = arg<std::string>(call, "event");
  const auto id = arg<std::uint32_t>(call, "id");
  // The id must be registered under this very event: a valid id given with another event's name is
  // an error too.
  if (!listeners(app).unlisten(event, id))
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
  // The pixels are copied and each call adds a new resource, so the reply is a fresh resource id
  // and not the image data.
  auto image = std::make_shared<ImageResource>(
      make_image(icon->width, icon->height, Bytes(icon->rgba.begin(), icon->rgba.end())));
  call.reply.resolve(Json(resource_table(app).add(std::move(image))));
}

// A new command needs a row here and an entry in the `app` catalogue, since the facility's test
// compares the two.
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
