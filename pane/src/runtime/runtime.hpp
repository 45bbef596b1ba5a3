#pragma once

// The running application: toolkit, windows and web views, facilities and call dispatch.
// Everything here lives on the main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane/access.hpp"
#include "pane/builder.hpp"
#include "pane/error_pages.hpp"
#include "pane/facility.hpp"
#include "pane/web_features.hpp"
#include "runtime/gobject_ptr.hpp"

namespace pane {

struct Builder::Parts {
  std::string call_key;
  std::string ipc_script;  // the bridge transport, rendered with the call key
  std::vector<std::unique_ptr<Facility>> plugins;
  CommandHandler handler;
  SetupHook setup;
  StartupObserver observer;
  WebFeatures features;
  ErrorPageLook error_pages;
};

namespace detail {

struct WindowHandle {
  std::string label;
  GtkWindow* window = nullptr;  // owned by the toolkit until destroyed
  WebKitWebView* webview = nullptr;
  std::string origin;  // the window origin answered on the asset scheme
  std::vector<SignalConnection> signals;
};

class Runtime final : public AppContext {
 public:
  Runtime(Builder::Parts parts, AppDefinition definition);
  ~Runtime() override;

  [[noreturn]] void start();

  // AppContext
  const AppDefinition& definition() const override { return definition_; }
  StateStore& state() override { return state_; }
  void post(std::function<void()> task) override;
  void evaluate_script(std::string_view webview_label, std::string script) override;
  void evaluate_script_in(std::string_view webview_label, const FrameRef& frame,
                          std::string script) override;

  const std::string& call_key() const { return parts_.call_key; }
  const WebFeatures& web_features() const { return parts_.features; }
  // Tells the observer of a notable event of the run ("context-menu:...").
  void observe_event(std::string_view event) const { observe(event); }
  GtkApplication* gtk_app() const { return app_.get(); }
  WindowHandle* window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  WindowHandle* window_for_view(WebKitWebView* view) const;
  Facility* facility(std::string_view name) const;

  // Dispatches an admitted call: bare names to the command handler, others to facilities.
  void dispatch(Invocation call, bool facility_command, std::string_view facility_name);

  // The desktop's colour preference, as last reported by the appearance watcher.
  std::optional<Theme> desktop_theme() const override { return desktop_theme_; }
  void set_desktop_theme(std::optional<Theme> theme);

  // Raw input-device events forwarded from the display server (X11 only).
  using DeviceListener = std::function<void(int kind)>;
  void add_device_listener(DeviceListener listener) {
    device_listeners_.push_back(std::move(listener));
  }
  void on_device_event(int kind) {
    for (auto& listener : device_listeners_) listener(kind);
  }

  // Creates a window and its web view from a record; throws with the reason on failure.
  WindowHandle& create_window(const WindowSettings& settings);

  static Runtime* current();

 private:
  void observe(std::string_view step) const;
  void register_facility(std::unique_ptr<Facility> facility, bool set_up_now);
  void on_activate();
  void on_window_destroyed(WindowHandle* handle);
  WebKitWebContext* context_for(const WindowSettings& settings);

  Builder::Parts parts_;
  AppDefinition definition_;
  StateStore state_;
  GObjectPtr<GtkApplication> app_;
  struct Context {
    std::string data_directory;
    GObjectPtr<WebKitWebContext> context;
  };
  std::vector<Context> contexts_;
  std::vector<std::unique_ptr<WindowHandle>> windows_;
  std::vector<std::unique_ptr<Facility>> facilities_;  // registration order
  std::vector<bool> facility_ready_;
  std::optional<Theme> desktop_theme_;
  std::vector<SignalConnection> app_signals_;
  std::vector<DeviceListener> device_listeners_;
};

}  // namespace detail
}  // namespace pane
