// The running application: its loop, its windows and their web views, and where admitted
// calls go.

#include "runtime/runtime.hpp"

#include <glib/gstdio.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "access/call_check.hpp"
#include "assets/asset_request.hpp"
#include "assets/asset_scheme.hpp"
#include "assets/lead_host.hpp"
#include "bridge/bridge.hpp"
#include "bridge/call_wire.hpp"
#include "chat/view_features.hpp"
#include "guards/window_guards.hpp"
#include "pane/fatal.hpp"
#include "platform/appearance.hpp"
#include "platform/engine_workarounds.hpp"
#include "platform/private_data.hpp"
#include "platform/sandbox.hpp"
#include "platform/user_dirs.hpp"
#include "runtime/core_facilities.hpp"
#include "runtime/input_devices.hpp"

namespace pane::detail {
namespace {

// Set by the constructor and cleared by the destructor, so a callback can find the runtime or
// learn that it is gone.
Runtime* g_runtime = nullptr;

constexpr std::string_view kRunFailure = "error while running the application";

// On Linux the first thread's id is the process id; other threads have ids of their own.
bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

Runtime* Runtime::current() { return g_runtime; }

Runtime::Runtime(Builder::Parts parts, AppDefinition definition)
    : parts_(std::move(parts)), definition_(std::move(definition)) {
  g_runtime = this;
}

Runtime::~Runtime() {
  // Leaves the pointer alone if another runtime has taken it over since.
  if (g_runtime == this) g_runtime = nullptr;
}

void Runtime::observe(std::string_view step) const {
  if (parts_.observer) parts_.observer(step);
}

// Brings the application up in order and runs its loop; it does not return. The toolkit comes
// first, then the facilities and the shared state, and the windows wait for the activation that
// the loop sends. A failure on the way ends the process with a report.
void Runtime::start() {
  set_current_thread_name("main");
  // The toolkit and the web engine may only be driven from the process's main thread.
  if (!on_main_thread())
    fatal(std::string(kRunFailure) + ": the event loop must be created on the main thread");

  // Toolkit application id, only when asked for.
  const bool with_id = definition_.settings.app.toolkit_app_id;
  const std::string app_id = with_id ? definition_.settings.identifier : std::string();
  observe(with_id ? "toolkit-app-id:" + app_id : "toolkit-app-id:none");

  // The runtime: toolkit, application, web-view runtime.
  GError* raw_error = nullptr;
  start_sandbox_probe();
  // Turns on the X library's locking, which has to happen before gtk_init_with_args opens the
  // display.
  prepare_input_devices();
  // The product's name, not the executable's file name, is what the desktop and a screen
  // reader call the application: the toolkit's accessible root is named after the program.
  if (definition_.settings.product_name) {
    g_set_prgname(definition_.settings.product_name->c_str());
    g_set_application_name(definition_.settings.product_name->c_str());
  }
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    std::string reason = error ? error->message : "Cannot open display: ";
    // The toolkit leaves the display's name out when it came from the environment.
    if (reason.ends_with(": ")) reason += g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(none)";
    fatal("Failed to initialize gtk backend!: " + reason);
  }
  // Windows carry the product's name as their class, which desktop entries match.
  if (definition_.settings.product_name)
    gdk_set_program_class(definition_.settings.product_name->c_str());
  // Without an id, other instances could not find this one, so it is marked non-unique and each
  // start of the program runs by itself.
  app_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(with_id ? app_id.c_str() : nullptr,
                          with_id ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
  // Registering now, not inside the run call, lets a failure be reported with its reason and has
  // the application ready before facilities are set up.
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    fatal("Failed to initialize gtk backend!: " +
          std::string(error ? error->message : "unknown error"));
  }
  observe("runtime");
  start_input_device_thread(*this);
  observe("input-devices");
  start_appearance_thread(*this);

  // Menu events would be forwarded into the loop here; no menu exists without a builder menu.
  observe("menu-forwarder");
  observe("app-handle");

  try {
    // The program's facilities were registered on the builder, before the core ones; they are
    // set up after them, first in the registration-order pass below.
    for (auto& plugin : parts_.plugins) {
      // The two lists run in parallel: the flag at an index tells whether the facility at that
      // index is set up.
      facilities_.push_back(std::move(plugin));
      facility_ready_.push_back(false);
    }
    parts_.plugins.clear();
    // Each core facility is set up before the next is registered, so a later one can build on
    // those before it.
    for (std::string_view name : core_facility_names())
      register_facility(make_core_facility(name), true);

    // These records are in place before the channel facility and the program's own are set up, and
    // before a window's web context reads the environment record.
    state_.manage(std::make_shared<EnvironmentRecord>(EnvironmentRecord::capture()));
    observe("state:environment");
    state_.manage(std::make_shared<ScopeSet>());
    observe("state:scopes");
    state_.manage(std::make_shared<ChannelQueue>());
    observe("state:channels");

    register_facility(make_channel_facility(), true);

    // Sets up what is not ready yet. With two program facilities, indexes 0 and 1 are set up here,
    // and 2 to 10, the eight core ones and the channel facility, are skipped.
    for (std::size_t i = 0; i < facilities_.size(); ++i) {
      if (facility_ready_[i]) continue;
      Facility& f = *facilities_[i];
      auto it = definition_.settings.plugins.find(std::string(f.name()));
      // A facility without an entry in the settings gets a default-constructed value, not an
      // error.
      f.setup(*this, it == definition_.settings.plugins.end() ? Json() : it->second);
      facility_ready_[i] = true;
      observe("init:" + std::string(f.name()));
    }
  } catch (const std::exception& e) {
    fatal(std::string(kRunFailure) + ": " + e.what());
  }

  // Connected before the run call, which emits the signal; later would be too late for the first
  // windows.
  app_signals_.push_back(connect_signal(
      app_.get(), "activate",
      +[](GApplication*, gpointer self) { static_cast<Runtime*>(self)->on_activate(); }, this));
  observe("loop");
  int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
  // Runs exit handlers and static destructors, but not this object's destructor, since it lives on
  // the heap.
  std::exit(status);
}

// Appends the facility and, if asked, sets it up at once. The name is copied first because the
// pointer is moved into the list.
void Runtime::register_facility(std::unique_ptr<Facility> facility, bool set_up_now) {
  std::string name(facility->name());
  facilities_.push_back(std::move(facility));
  facility_ready_.push_back(false);
  observe("register:" + name);
  if (set_up_now) {
    auto it = definition_.settings.plugins.find(name);
    facilities_.back()->setup(*this,
                              it == definition_.settings.plugins.end() ? Json() : it->second);
    // Reached only when setup did not throw; an exception travels on to the caller with the flag
    // still false.
    facility_ready_.back() = true;
    observe("init:" + name);
  }
}

// Creates the windows in the order of the definition and then calls the program's setup hook. An
// exception from either ends the process, so the application does not go on with part of its
// windows.
void Runtime::on_activate() {
  // Windows live as long as the toolkit keeps them; the application holds the loop open
  // while any window exists.
  for (const WindowSettings& settings : definition_.settings.app.windows) {
    if (!settings.create) continue;
    try {
      create_window(settings);
    } catch (const std::exception& e) {
      fatal(std::string("Failed to setup app: ") + e.what());
    }
  }
  observe("assets-ready");
  if (parts_.setup) {
    try {
      // Runs after the windows are made, so the hook can look them up by label.
      parts_.setup(*this);
    } catch (const std::exception& e) {
      fatal(std::string("Failed to setup app: ") + e.what());
    }
  }
  observe("setup");
}

// Destroys the handle and, with it, its signal connections, including the one whose callback leads
// here. The pointer must not be used after this returns.
void Runtime::on_window_destroyed(WindowHandle* handle) {
  std::erase_if(windows_,
                [&](const std::unique_ptr<WindowHandle>& w) { return w.get() == handle; });
}

// Hands a task to the main loop. Called on the thread that owns the main context, it runs the task
// before returning, so a caller there must not count on a delay.
void Runtime::post(std::function<void()> task) {
  // The C interface carries a single pointer, so the task is boxed on the heap; the last argument
  // frees the box once the source is done with it.
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run is enough; keeping the source would repeat the task.
        return G_SOURCE_REMOVE;
      },
      boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs the script in the view's main frame. No callback is passed, so the script's result and
// errors are dropped, and a label that matches no window does nothing.
void Runtime::evaluate_script(std::string_view webview_label, std::string script) {
  for (const auto& w : windows_) {
    if (w->label != webview_label || !w->webview) continue;
    webkit_web_view_evaluate_javascript(w->webview, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

WindowHandle* Runtime::window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

std::vector<std::string> Runtime::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& w : windows_) labels.push_back(w->label);
  return labels;
}

// Gives null for a view that belongs to none of the current windows, so callers have to check.
WindowHandle* Runtime::window_for_view(WebKitWebView* view) const {
  for (const auto& w : windows_)
    if (w->webview == view) return w.get();
  return nullptr;
}

// The first match wins, and the program's facilities stand before the core ones in the list.
Facility* Runtime::facility(std::string_view name) const {
  for (const auto& f : facilities_)
    if (f->name() == name) return f.get();
  return nullptr;
}

void Runtime::set_desktop_theme(std::optional<Theme> theme) {
  // Kept even when it is not applied below.
  desktop_theme_ = theme;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    // The dark preference covers the whole application, not one window, so a theme fixed for one
    // defined window keeps the desktop's from being applied to all. With none fixed, both a light
    // and an unknown theme switch the preference off.
    bool any_fixed = false;
    for (const auto& w : definition_.settings.app.windows) any_fixed |= w.theme.has_value();
    if (!any_fixed)
      g_object_set(settings, "gtk-application-prefer-dark-theme", theme == Theme::Dark, nullptr);
  }
  observe(theme == Theme::Dark    ? "theme:dark"
          : theme == Theme::Light ? "theme:light"
                                  : "theme:none");
}

}  // namespace pane::detail

namespace pane::detail {
namespace {

// Turns a window's address into the one to load. App paths go under the asset origin with exactly
// one slash between, so `index.html` and `/index.html` give the same result; other kinds are used
// as written.
std::string start_url(const WindowUrl& url) {
  if (url.kind != WindowUrl::Kind::App) return url.value;
  std::string_view path = url.value;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kAssetSchemeOrigin) + "/" + std::string(path);
}

void apply_size_limits(GtkWindow* window, const WindowSettings& s) {
  GdkGeometry geometry{};
  // Tells the toolkit which fields to read; a pair with neither side set stays out of it.
  int mask = 0;
  // Each bound applies by itself; an unset side is left unconstrained.
  if (s.min_width || s.min_height) {
    // For a GTK window, -1 stands for the size its content asks for. A minimum width of 400 alone
    // gives 400 by -1 and sets no maximum.
    geometry.min_width = s.min_width ? static_cast<int>(*s.min_width) : -1;
    geometry.min_height = s.min_height ? static_cast<int>(*s.min_height) : -1;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_width || s.max_height) {
    geometry.max_width = s.max_width ? static_cast<int>(*s.max_width) : G_MAXINT / 4;
    geometry.max_height = s.max_height ? static_cast<int>(*s.max_height) : G_MAXINT / 4;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0)
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

// The pixels are constant data of the program, so the image can refer to them directly.
GObjectPtr<GdkPixbuf> icon_image(const WindowIcon& icon) {
  // Refuses pixels that do not fill the stated size, since the toolkit would read past their end:
  // 32 by 32 needs 4096 bytes. Widening before the multiplication keeps the product from wrapping
  // in a narrower type.
  if (icon.width == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return {};
  // Does not copy the pixels and has no function to free them, so they must outlive the image.
  // Rows follow each other without padding, 4 bytes a pixel.
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
}

void set_default_icon(const AppDefinition& definition) {
  // The default icon holds for the whole process, so later windows skip the work.
  static bool done = false;
  if (done) return;
  done = true;
  // Every size, so the window manager never has to scale one for its taskbar or switcher.
  std::vector<WindowIcon> icons = definition.window_icon_sizes;
  // The single default icon joins the list only if no icon of its width is there already.
  if (definition.default_window_icon && std::ranges::none_of(icons, [&](const WindowIcon& i) {
        return i.width == definition.default_window_icon->width;
      }))
    icons.push_back(*definition.default_window_icon);
  // Holds the references while the list carries bare pointers; the toolkit takes its own when the
  // list is set.
  std::vector<GObjectPtr<GdkPixbuf>> images;
  GList* list = nullptr;
  for (const WindowIcon& icon : icons)
    if (GObjectPtr<GdkPixbuf> image = icon_image(icon)) {
      list = g_list_append(list, image.get());
      images.push_back(std::move(image));
    }
  if (list != nullptr) gtk_window_set_default_icon_list(list);
  // Frees the links only; the images are released by the vector.
  g_list_free(list);
}

void configure_settings(WebKitWebView* view, const WindowSettings& s) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Comes first, so a choice of the window's own below has the last word.
  apply_engine_workarounds(settings);
  webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
  // Developer tools stay off unless the settings ask for them.
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  if (s.background_color) {
    // The toolkit wants channels from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.
    GdkRGBA rgba{s.background_color->r / 255.0, s.background_color->g / 255.0,
                 s.background_color->b / 255.0, s.background_color->a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
}

// Builds the set of scripts that run in every frame before the page's own. The order of adding is
// the order of running, so the bridge's script comes ahead of the global page scripts.
GObjectPtr<WebKitUserContentManager> make_content_manager(const Runtime& runtime,
                                                          const std::string& ipc_script) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto add = [&](const std::string& source) {
    // The two null lists leave the script unrestricted by address.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    // The manager keeps its own reference, so this one is given back.
    webkit_user_script_unref(script);
  };
  add(ipc_script);
  const AppDefinition& def = runtime.definition();
  // Takes both the setting and the scripts; with either absent, pages get the bridge's script
  // alone.
  if (def.settings.app.expose_global_bridge && def.global_page_scripts)
    for (const std::string& script : *def.global_page_scripts) add(script);
  return manager;
}

}  // namespace

// Finds or makes the web context for a window. Windows with the same data directory share one, and
// with it their cookies and stored data. The returned pointer is borrowed: the list of contexts
// keeps the reference, and growing the list does not move the context itself.
WebKitWebContext* Runtime::context_for(const WindowSettings& settings) {
  std::string directory;
  if (settings.data_directory) {
    // A directory given for the window wins over the one derived from the application's
    // identifier.
    directory = *settings.data_directory;
  } else if (auto resolved =
                 webview_data_dir(Environment::process(), definition_.settings.identifier)) {
    directory = *resolved;
  }
  // A key that is not a usual path, so incognito windows share one context among themselves and
  // not with a window that stores its data.
  if (settings.incognito) directory = "\x01incognito";
  // A context found here is returned as it is; the setup below, including the origin taken from
  // the window's address, happens only for the first window that needs it.
  for (const Context& c : contexts_)
    if (c.data_directory == directory) return c.context.get();

  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (settings.incognito) {
    manager =
        GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  } else if (!directory.empty()) {
    if (auto problem = secure_data_directory(directory, directory + "/cookies"))
      std::fprintf(stderr, "pane: the login and other web data are kept for this run only: %s\n",
                   problem->c_str());
    manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", directory.c_str(),
                                        "base-cache-directory", directory.c_str(), nullptr));
  } else {
    // No home and no XDG variable: the engine's own default applies.
    manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(nullptr));
  }
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  auto record = state_.get<EnvironmentRecord>();
  apply_sandbox(context.get(), record ? record->appdir : std::nullopt);
  // The data directory alone does not keep cookies: the engine holds them in memory until it is
  // given a file. Incognito windows, and those without a directory, are left that way.
  if (!settings.incognito && !directory.empty()) {
    std::string cookies = directory + "/cookies";
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  }
  // The asset scheme, the bridge and the web features are attached before the context is handed
  // out, so no view loads a page on it without them.
  register_asset_scheme(context.get(), definition_, serialized_origin(start_url(settings.url)));
  prepare_bridge(context.get(), trusted_origins(*this));
  attach_web_features(*this, context.get());
  contexts_.push_back(Context{directory, std::move(context)});
  return contexts_.back().context.get();
}

// Builds a window around a web view, records it and starts its first load. Throws for a label
// already in use, before anything is built, since calls and scripts find their window by label.
// The returned reference is valid until the window is destroyed.
WindowHandle& Runtime::create_window(const WindowSettings& s) {
  if (window(s.label) != nullptr)
    throw std::runtime_error("a window with the label `" + s.label + "` already exists");
  set_default_icon(definition_);

  auto handle = std::make_unique<WindowHandle>();
  handle->label = s.label;
  // Taken from the same address that is loaded below, so the recorded origin is that of the start
  // page.
  handle->origin = serialized_origin(start_url(s.url));

  WebKitWebContext* context = context_for(s);
  auto content = make_content_manager(*this, parts_.ipc_script);
  // The engine accepts the context and the content manager only while the view is being
  // constructed, so both are passed here.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content.get(), nullptr));
  configure_settings(view, s);
  attach_web_features(*this, view, s);

  GtkWidget* widget = gtk_application_window_new(app_.get());
  auto* window = GTK_WINDOW(widget);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), FALSE);
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(s.width), static_cast<int>(s.height));
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_deletable(window, s.closable);
  gtk_window_set_keep_above(window, s.always_on_top);
  gtk_window_set_keep_below(window, s.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  gtk_window_set_accept_focus(window, s.focusable);
  gtk_window_set_focus_on_map(window, s.focus);
  if (s.visible_on_all_workspaces) gtk_window_stick(window);
  apply_size_limits(window, s);
  if (s.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // Needs both coordinates; with one missing, the window is not moved.
  if (auto pos = s.position())
    gtk_window_move(window, static_cast<int>(pos->x), static_cast<int>(pos->y));
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
  // Sets the preference for the whole application, so among several windows with a theme the last
  // one created decides.
  if (s.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *s.theme == Theme::Dark, nullptr);
  }
  // The window takes over the view's floating reference and owns it from here; the handle keeps
  // bare pointers to both.
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  // Attached before the first load starts, so the guards are in place for its events.
  attach_window_guards(window, view, s, parts_.error_pages);

  handle->window = window;
  handle->webview = view;
  handle->signals.push_back(connect_bridge(view, *this));
  handle->signals.push_back(connect_signal(
      widget, "destroy",
      +[](GtkWidget*, gpointer data) {
        auto* h = static_cast<WindowHandle*>(data);
        // Without a runtime there is no list left to remove the handle from.
        if (Runtime* rt = Runtime::current()) rt->on_window_destroyed(h);
      },
      handle.get()));

  // Moving the pointer into the list does not move the handle, so this reference and the address
  // given to the destroy handler stay good.
  WindowHandle& ref = *handle;
  windows_.push_back(std::move(handle));
  // The connection to the page the start page leads to is made while the start page loads. Asked
  // for first, it is not held up by the web process's launch, which the first load waits for.
  if (auto lead = lead_address(definition_.assets, start_url(s.url)))
    preconnect_from(view, lead->c_str());
  // Started only once the handle is in the list, so a call from the page can already be matched to
  // its window.
  webkit_web_view_load_uri(view, start_url(s.url).c_str());
  if (s.visible) {
    gtk_widget_show_all(widget);
    if (s.focus) gtk_window_present(window);
  } else {
    // The view is shown inside its hidden window, so showing the window later is enough to reveal
    // it.
    gtk_widget_show(GTK_WIDGET(view));
  }
  observe("window:" + s.label);
  return ref;
}

}  // namespace pane::detail

namespace pane::detail {

// Sends the script to the view's web process together with the frame and document it is meant for,
// instead of running it in the main frame. No reply is awaited, and a label without a window drops
// the script.
void Runtime::evaluate_script_in(std::string_view webview_label, const FrameRef& frame,
                                 std::string script) {
  WindowHandle* handle = window(webview_label);
  if (handle == nullptr || handle->webview == nullptr) return;
  // The arguments are variadic and read by the widths in the type string, so the casts have to
  // agree with it. The message takes over the new value's floating reference.
  GVariant* params = g_variant_new(wire::kRunType, static_cast<guint64>(frame.frame),
                                   static_cast<guint32>(frame.document), script.c_str());
  webkit_web_view_send_message_to_page(handle->webview,
                                       webkit_user_message_new(wire::kRunMessage, params), nullptr,
                                       nullptr, nullptr);
}

// Delivers a call either to the program's handler or to the named facility. Both answer false for
// a command they do not know, and the call is then rejected here, so the page is not left waiting.
void Runtime::dispatch(Invocation call, bool facility_command, std::string_view facility_name) {
  try {
    if (!facility_command) {
      if (!parts_.handler(call)) call.reply.reject(command_not_found_message(call.key));
      return;
    }
    Facility* target = facility(facility_name);
    if (target == nullptr) {
      // Reached when the name matches no registered facility, which is answered differently from
      // an unknown command.
      call.reply.reject(facility_not_found_message(facility_name));
      return;
    }
    if (!target->handle(*this, call)) call.reply.reject(command_not_found_message(call.command));
  } catch (const std::exception& e) {
    // Turns an exception from a handler into a rejection carrying its message, so one failed
    // command does not end the application.
    call.reply.reject(e.what());
  }
}

}  // namespace pane::detail
