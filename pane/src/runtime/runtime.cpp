#include "runtime/runtime.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "pane/fatal.hpp"
#include "platform/appearance.hpp"
#include "platform/sandbox.hpp"
#include "runtime/core_facilities.hpp"
#include "runtime/input_devices.hpp"

namespace pane::detail {
namespace {

Runtime* g_runtime = nullptr;

constexpr std::string_view kRunFailure = "error while running the application";

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace

Runtime* Runtime::current() { return g_runtime; }

Runtime::Runtime(Builder::Parts parts, AppDefinition definition)
    : parts_(std::move(parts)), definition_(std::move(definition)) {
  g_runtime = this;
}

Runtime::~Runtime() {
  if (g_runtime == this) g_runtime = nullptr;
}

void Runtime::observe(std::string_view step) const {
  if (parts_.observer) parts_.observer(step);
}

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
  prepare_input_devices();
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
  app_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(with_id ? app_id.c_str() : nullptr,
                          with_id ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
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
      facilities_.push_back(std::move(plugin));
      facility_ready_.push_back(false);
    }
    parts_.plugins.clear();
    for (std::string_view name : core_facility_names())
      register_facility(make_core_facility(name), true);

    state_.manage(std::make_shared<EnvironmentRecord>(EnvironmentRecord::capture()));
    observe("state:environment");
    state_.manage(std::make_shared<ScopeSet>());
    observe("state:scopes");
    state_.manage(std::make_shared<ChannelQueue>());
    observe("state:channels");

    register_facility(make_channel_facility(), true);

    for (std::size_t i = 0; i < facilities_.size(); ++i) {
      if (facility_ready_[i]) continue;
      Facility& f = *facilities_[i];
      auto it = definition_.settings.plugins.find(std::string(f.name()));
      f.setup(*this, it == definition_.settings.plugins.end() ? Json() : it->second);
      facility_ready_[i] = true;
      observe("init:" + std::string(f.name()));
    }
  } catch (const std::exception& e) {
    fatal(std::string(kRunFailure) + ": " + e.what());
  }

  app_signals_.push_back(connect_signal(
      app_.get(), "activate",
      +[](GApplication*, gpointer self) { static_cast<Runtime*>(self)->on_activate(); }, this));
  observe("loop");
  int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
  std::exit(status);
}

void Runtime::register_facility(std::unique_ptr<Facility> facility, bool set_up_now) {
  std::string name(facility->name());
  facilities_.push_back(std::move(facility));
  facility_ready_.push_back(false);
  observe("register:" + name);
  if (set_up_now) {
    auto it = definition_.settings.plugins.find(name);
    facilities_.back()->setup(*this,
                              it == definition_.settings.plugins.end() ? Json() : it->second);
    facility_ready_.back() = true;
    observe("init:" + name);
  }
}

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
      parts_.setup(*this);
    } catch (const std::exception& e) {
      fatal(std::string("Failed to setup app: ") + e.what());
    }
  }
  observe("setup");
}

void Runtime::on_window_destroyed(WindowHandle* handle) {
  std::erase_if(windows_,
                [&](const std::unique_ptr<WindowHandle>& w) { return w.get() == handle; });
}

void Runtime::post(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Runtime::evaluate_script(std::string_view webview_label, std::string script) {
  for (const auto& w : windows_) {
    if (w->label != webview_label || !w->webview) continue;
    webkit_web_view_evaluate_javascript(w->webview, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

WindowHandle* Runtime::window_by_label(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label == label) return w.get();
  return nullptr;
}

WindowHandle* Runtime::window_for_view(WebKitWebView* view) const {
  for (const auto& w : windows_)
    if (w->webview == view) return w.get();
  return nullptr;
}

Facility* Runtime::facility(std::string_view name) const {
  for (const auto& f : facilities_)
    if (f->name() == name) return f.get();
  return nullptr;
}

void Runtime::set_desktop_theme(std::optional<Theme> theme) {
  desktop_theme_ = theme;
  if (GtkSettings* settings = gtk_settings_get_default()) {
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
