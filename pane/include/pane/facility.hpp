#pragma once

// Facilities: named sets of native commands that pages call as `plugin:<name>|<command>`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane/definition.hpp"
#include "pane/invocation.hpp"
#include "pane/state.hpp"

namespace pane {

namespace detail {
struct WindowHandle;  // a window and its web view, as the runtime made them
}

// What a facility sees of the running application. Used on the main thread only.
class AppContext {
 public:
  virtual ~AppContext() = default;
  virtual const AppDefinition& definition() const = 0;
  virtual StateStore& state() = 0;
  // Runs a task on the main thread's loop; safe to call from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Runs script in the main world of every page of the web view with this label.
  virtual void evaluate_script(std::string_view webview_label, std::string script) = 0;
  // Runs script in one document of the web view with this label; nothing when it has gone.
  virtual void evaluate_script_in(std::string_view webview_label, const FrameRef& frame,
                                  std::string script) = 0;
  // The open window with this label, or null. A context without windows has none.
  virtual detail::WindowHandle* window(std::string_view label) const {
    (void)label;
    return nullptr;
  }
  // The labels of the open windows, oldest first.
  virtual std::vector<std::string> window_labels() const { return {}; }
  // The desktop's colour preference, when it has told one.
  virtual std::optional<Theme> desktop_theme() const { return std::nullopt; }
};

class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Runs once, with the facility's section of the plugin settings (null when absent).
  // Throwing fails start-up.
  virtual void setup(AppContext& app, const Json& config) {
    (void)app;
    (void)config;
  }
  // Takes the call over and answers it (true), or leaves it untouched (false) when the
  // command is not one of this facility's.
  virtual bool handle(AppContext& app, Invocation& call) = 0;
};

}  // namespace pane
