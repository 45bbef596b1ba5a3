/*
 * Answers a page's commands about web views: which windows have one, where it sits, how large it
 * is, and opening or closing its inspector. The table pairs command names with handlers, and the
 * facility is built over it. Handlers for a single view start at target_view, which leaves the
 * choice of window to target_window and then insists on a view, so a missing window or view throws
 * before the toolkit is touched. Answers go back through the call's reply.
 */
#include "facilities/webview.hpp"

#include <stdexcept>
#include <string>

#include "facilities/window.hpp"
#include "pane/args.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

constexpr std::string_view kFacility = "webview";

// Each window holds one web view under the window's own label.
WindowHandle& target_view(const AppContext& app, const Invocation& call) {
  WindowHandle& handle = target_window(app, call);
  // target_window has already thrown for an unknown label, so the handle is valid here and only
  // the view can be missing.
  if (handle.webview == nullptr)
    throw std::runtime_error("webview not found: the window `" + handle.label +
                             "` has no web view");
  return handle;
}

// Needs a handle with a web view, which target_view ensures. The toolkit's integer becomes a
// double, so the scaled results are floating-point.
double scale_of(const WindowHandle& handle) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(handle.webview));
}

void get_all_webviews(AppContext& app, Invocation& call) {
  Json list = Json::array();
  for (const std::string& label : app.window_labels()) {
    const WindowHandle* w = app.window(label);
    // A window without a view is left out rather than reported as an error; with no views at all
    // the answer is an empty array.
    if (w == nullptr || w->webview == nullptr) continue;
    list.push_back({{"label", w->label}, {"windowLabel", w->label}});
  }
  call.reply.resolve(std::move(list));
}

// Where the web view sits inside its window.
void webview_position(AppContext& app, Invocation& call) {
  WindowHandle& handle = target_view(app, call);
  int x = 0, y = 0;
  GtkWidget* toplevel = GTK_WIDGET(handle.window);
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(handle.webview), toplevel, 0, 0, &x, &y))
    x = y = 0;  // not yet placed: it sits at the window's origin
  // The offset is in logical pixels: a view 30 below the window's origin at scale 2 answers y =
  // 60.
  const double scale = scale_of(handle);
  call.reply.resolve(Json{{"x", x * scale}, {"y", y * scale}});
}

void webview_size(AppContext& app, Invocation& call) {
  WindowHandle& handle = target_view(app, call);
  GtkWidget* view = GTK_WIDGET(handle.webview);
  const double scale = scale_of(handle);
  call.reply.resolve(Json{{"width", gtk_widget_get_allocated_width(view) * scale},
                          {"height", gtk_widget_get_allocated_height(view) * scale}});
}

// Opens the inspector, or closes it when it is open. A window record that switches the
// developer tools off explicitly keeps them off.
void internal_toggle_devtools(AppContext& app, Invocation& call) {
  WindowHandle& handle = target_view(app, call);
  const WindowSettings* record = app.definition().window(handle.label);
  // Checked before the settings are changed, so a refused call leaves the developer extras as they
  // were. A window without a record passes.
  if (record != nullptr && record->devtools == false)
    throw std::runtime_error("the developer tools are switched off for the web view `" +
                             handle.label + "`");
  WebKitSettings* settings = webkit_web_view_get_settings(handle.webview);
  // WebKit offers the inspector only with the developer extras on, so they are enabled before it
  // is shown.
  if (!webkit_settings_get_enable_developer_extras(settings))
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(handle.webview);
  // The inspector has a web view of its own only while it is open, which makes this the test for
  // open or closed.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  call.reply.resolve(Json());
}

constexpr Command kCommands[] = {
    {"get_all_webviews", get_all_webviews},
    {"internal_toggle_devtools", internal_toggle_devtools},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
};

}  // namespace

std::span<const Command> webview_commands() { return kCommands; }

std::unique_ptr<Facility> make_webview_facility() {
  return std::make_unique<TableFacility>(kFacility, kCommands);
}

}  // namespace pane::detail
