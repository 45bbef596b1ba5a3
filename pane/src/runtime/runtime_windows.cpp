// Windows and their web views, built from window records.

#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "assets/asset_request.hpp"
#include "assets/asset_scheme.hpp"
#include "assets/lead_host.hpp"
#include "bridge/bridge.hpp"
#include "chat/view_features.hpp"
#include "guards/window_guards.hpp"
#include "platform/engine_workarounds.hpp"
#include "platform/private_data.hpp"
#include "platform/sandbox.hpp"
#include "platform/user_dirs.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

// Builds a GTK window with a WebKit web view from a window record. create_window drives the work:
// it gets a web context from context_for, gives the view its own content manager holding the
// bridge script, applies the record's settings, wires guards and signals, and loads the start page
// once all that is in place. Contexts are kept in contexts_ and shared by windows that use the
// same storage directory, while each window has its own handle in windows_. Everything that must
// precede the first page load is therefore done before the load call near the end of
// create_window.
constexpr std::string_view kAssetOrigin = "pane://localhost";

std::string start_url(const WindowUrl& url) {
  if (url.kind != WindowUrl::Kind::App) return url.value;
  std::string_view path = url.value;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kAssetOrigin) + "/" + std::string(path);
}

void apply_size_limits(GtkWindow* window, const WindowSettings& s) {
  GdkGeometry geometry{};
  int mask = 0;
  // Each bound applies by itself; an unset side is left unconstrained.
  if (s.min_width || s.min_height) {
    // One hint bit covers both sides, so the unset side needs a neutral value too; GTK reads -1 as
    // the size the widget itself requests.
    geometry.min_width = s.min_width ? static_cast<int>(*s.min_width) : -1;
    geometry.min_height = s.min_height ? static_cast<int>(*s.min_height) : -1;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_width || s.max_height) {
    // A side left at the zero from initialisation would act as a maximum of zero, so an unset side
    // gets a bound far beyond real screen sizes.
    geometry.max_width = s.max_width ? static_cast<int>(*s.max_width) : G_MAXINT / 4;
    geometry.max_height = s.max_height ? static_cast<int>(*s.max_height) : G_MAXINT / 4;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0)
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

void set_default_icon(const AppDefinition& definition) {
  static bool done = false;
  if (done || !definition.default_window_icon) return;
  // Set before the size check, so a rejected icon is not tried again for later windows.
  done = true;
  const WindowIcon& icon = *definition.default_window_icon;
  // Four bytes per pixel: a 32 by 32 icon needs exactly 4096. The pixbuf trusts the given
  // dimensions and would read past a shorter buffer. The product is computed in size_t.
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  // The pixels are constant data of the program, so the image can refer to them directly.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_default_icon(pixbuf.get());
}

void configure_settings(WebKitWebView* view, const WindowSettings& s) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Runs first, so the record's values below win wherever both touch the same setting.
  apply_engine_workarounds(settings);
  webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  if (s.background_color) {
    // GDK wants channels from 0 to 1, so 51 becomes 0.2; dividing by 255.0 avoids integer
    // division.
    GdkRGBA rgba{s.background_color->r / 255.0, s.background_color->g / 255.0,
                 s.background_color->b / 255.0, s.background_color->a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }
}

// Scripts run in the order they are added, at document start and in all frames, so the bridge
// transport is present before the global page scripts and the page's own code.
GObjectPtr<WebKitUserContentManager> make_content_manager(const Runtime& runtime,
                                                          const std::string& ipc_script) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto add = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    // The manager holds its own reference, so the one from creation is dropped here.
    webkit_user_script_unref(script);
  };
  add(ipc_script);
  const AppDefinition& def = runtime.definition();
  if (def.settings.app.expose_global_bridge && def.global_page_scripts)
    for (const std::string& script : *def.global_page_scripts) add(script);
  return manager;
}

}  // namespace

// Returns a borrowed pointer; contexts_ holds the reference. The directory string is the lookup
// key, and an empty one stands for the engine's default location.
WebKitWebContext* Runtime::context_for(const WindowSettings& settings) {
  std::string directory;
  if (settings.data_directory) {
    directory = *settings.data_directory;
  } else if (auto resolved =
                 webview_data_dir(Environment::process(), definition_.settings.identifier)) {
    directory = *resolved;
  }
  // Overrides any data directory, so all incognito windows share one context. The leading control
  // character keeps the key apart from ordinary paths, and the branches below never use it as one.
  if (settings.incognito) directory = "\x01incognito";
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
  // WebKit takes sandbox settings only before the context's web processes start, so this comes
  // before any view exists.
  apply_sandbox(context.get(), record ? record->appdir : std::nullopt);
  if (!settings.incognito && !directory.empty()) {
    std::string cookies = directory + "/cookies";
    // WebKit keeps cookies in memory unless told otherwise, even when the data manager has a base
    // directory.
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  }
  register_asset_scheme(context.get(), definition_, window_origin(start_url(settings.url)));
  // The host the start page leads to is looked up while the engine starts, not on the redirect.
  if (auto host = lead_host(definition_.assets, start_url(settings.url)))
    webkit_web_context_prefetch_dns(context.get(), host->c_str());
  prepare_bridge(context.get());
  attach_web_features(*this, context.get());
  contexts_.push_back(Context{directory, std::move(context)});
  return contexts_.back().context.get();
}

WindowHandle& Runtime::create_window(const WindowSettings& s) {
  // Windows are addressed by label, so a duplicate is refused before anything is created.
  if (window_by_label(s.label) != nullptr)
    throw std::runtime_error("a window with the label `" + s.label + "` already exists");
  set_default_icon(definition_);

  auto handle = std::make_unique<WindowHandle>();
  handle->label = s.label;
  handle->origin = window_origin(start_url(s.url));

  WebKitWebContext* context = context_for(s);
  auto content = make_content_manager(*this, parts_.ipc_script);
  // Both properties can be set only at construction, so the context and content manager must exist
  // before the view.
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
  if (auto pos = s.position())
    gtk_window_move(window, static_cast<int>(pos->x), static_cast<int>(pos->y));
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
  if (s.theme) {
    // This setting belongs to the whole application, so a window's theme also affects the others,
    // and the last one set wins.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *s.theme == Theme::Dark, nullptr);
  }
  // The container takes over the view's floating reference, so the handle's webview pointer is
  // borrowed from the window.
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  attach_window_guards(window, view, s, parts_.error_pages);

  handle->window = window;
  handle->webview = view;
  handle->signals.push_back(connect_bridge(view, *this));
  // The raw handle pointer stays valid when the unique_ptr moves into windows_, because the object
  // itself does not move. The check on current() covers a window destroyed when no runtime is
  // left.
  handle->signals.push_back(connect_signal(
      widget, "destroy",
      +[](GtkWidget*, gpointer data) {
        auto* h = static_cast<WindowHandle*>(data);
        if (Runtime* rt = Runtime::current()) rt->on_window_destroyed(h);
      },
      handle.get()));

  // Taken before the move, which leaves the local pointer null.
  WindowHandle& ref = *handle;
  windows_.push_back(std::move(handle));
  // Starts only after the guards and bridge are connected and the handle is registered, so page
  // activity finds them ready.
  webkit_web_view_load_uri(view, start_url(s.url).c_str());
  if (s.visible) {
    gtk_widget_show_all(widget);
    if (s.focus) gtk_window_present(window);
  } else {
    // The view is marked visible inside the hidden window, so showing just the window later
    // reveals the page as well.
    gtk_widget_show(GTK_WIDGET(view));
  }
  observe("window:" + s.label);
  return ref;
}

}  // namespace pane::detail
