#pragma once

// Collects what an application is run with, then runs it on the calling (main) thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pane/definition.hpp"
#include "pane/error_pages.hpp"
#include "pane/facility.hpp"
#include "pane/invocation.hpp"
#include "pane/web_features.hpp"

namespace pane {

using SetupHook = std::function<void(AppContext&)>;
// Told of each start-up step as it happens ("register:path", "init:opener", "loop", ...), and
// of some events of the run ("context-menu:copy,paste,", "download:refused", ...).
using StartupObserver = std::function<void(std::string_view step)>;

class Builder {
 public:
  // Defaults: a fresh call key and the bridge script rendered with it, no facilities, no
  // menu, no setup hook, and a command handler that answers no command.
  static Builder with_defaults();

  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  Builder& plugin(std::unique_ptr<Facility> facility);
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& observe(StartupObserver observer);
  // Which origins get notifications, camera, microphone, screen and downloads (none by default).
  Builder& web_features(WebFeatures features);
  // The look of the built-in error pages (unreachable, certificate, stopped page).
  Builder& error_pages(ErrorPageLook look);

  // Runs the application; the process ends from inside the event loop with its status, or
  // with the fatal report (101) when assembling fails.
  [[noreturn]] void run(AppDefinition definition) &&;

  struct Parts;

 private:
  Builder();
  std::unique_ptr<Parts> parts_;
};

// Builds the definition on a dedicated thread with an 8 MiB stack while the caller waits.
// A failure there ends the process with status 101 after the thread's own report.
AppDefinition create_definition(const std::function<AppDefinition()>& make);

inline constexpr std::string_view kCreationThreadName = "generated app context is created";

}  // namespace pane
