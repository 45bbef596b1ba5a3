#pragma once

// Test helper: real toplevel windows, never shown, with web views when asked for, that a
// FakeApp finds by label. The toolkit needs a display; the web views load nothing.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "facilities/facility_fixture.hpp"
#include "runtime/gobject_ptr.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail::testing {

inline bool toolkit_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr) != 0;
  return ready;
}

inline constexpr const char* kNeedsDisplay =
    "the toolkit could not start: these tests need a display (tools/display.sh)";

class TestWindows {
 public:
  explicit TestWindows(FakeApp& app) : app_(app) {}
  TestWindows(const TestWindows&) = delete;
  TestWindows& operator=(const TestWindows&) = delete;
  ~TestWindows() {
    for (const auto& h : handles_)
      if (h->window != nullptr) gtk_widget_destroy(GTK_WIDGET(h->window));
  }

  WindowHandle& add(const std::string& label, bool with_view = false) {
    auto handle = std::make_unique<WindowHandle>();
    handle->label = label;
    handle->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (with_view) {
      // An ephemeral context keeps the test's web views from writing anything to disk.
      static const auto context =
          GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
      handle->webview = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context.get()));
      gtk_container_add(GTK_CONTAINER(handle->window), GTK_WIDGET(handle->webview));
    }
    app_.windows.emplace_back(label, handle.get());
    handles_.push_back(std::move(handle));
    return *handles_.back();
  }

  // Closes the window as the runtime sees it go: destroyed and no longer listed.
  void close(const std::string& label) {
    std::erase_if(app_.windows, [&](const auto& w) { return w.first == label; });
    for (const auto& h : handles_) {
      if (h->label != label || h->window == nullptr) continue;
      gtk_widget_destroy(GTK_WIDGET(h->window));
      h->window = nullptr;
      h->webview = nullptr;
    }
  }

  // What the web view tells when it has committed to a new page.
  static void commit_new_page(const WindowHandle& w) {
    g_signal_emit_by_name(w.webview, "load-changed", WEBKIT_LOAD_COMMITTED);
  }

 private:
  FakeApp& app_;
  std::vector<std::unique_ptr<WindowHandle>> handles_;
};

// Runs the commands of the facility `Make` makes as pages in the test's windows would.
template <auto Make>
class WindowedFacility : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(toolkit_ready()) << kNeedsDisplay; }
  Answer run(const std::string& command, Json body = Json::object(),
             const std::string& caller = "main") {
    return call(*facility, app, command, std::move(body), caller);
  }

  FakeApp app;
  TestWindows windows{app};
  std::unique_ptr<Facility> facility = Make();
};

}  // namespace pane::detail::testing
