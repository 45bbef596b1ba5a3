/*
 * Answers a page's questions about a window, the monitors and the pointer, and toggles maximizing.
 * A command reaches its handler through the table; simple queries are functions returning JSON,
 * which the ask and ask_app templates wrap by finding the window with target_window and resolving
 * the reply. Geometry is read from GTK or GDK in logical pixels and multiplied by a scale factor
 * on the way out. Some answers also depend on the window's record in the definition, and these go
 * through ask_app or take the context directly. Failures are thrown, not resolved.
 */
#include "facilities/window.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>

#include "pane/args.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

constexpr std::string_view kFacility = "window";

double scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

Json position_json(double x, double y) { return {{"x", x}, {"y", y}}; }
Json size_json(double width, double height) { return {{"width", width}, {"height", height}}; }

// Null until the window is realized, so callers need an answer for that case too.
GdkWindow* gdk_of(GtkWindow* window) { return gtk_widget_get_window(GTK_WIDGET(window)); }

GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gdk_of(window);
  // Without a GDK window no flags are set, so the minimized, fullscreen and always-on-top queries
  // answer false.
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// Monitor geometry is in logical pixels of that monitor; the answer is physical.
Json monitor_json(GdkMonitor* monitor) {
  // Lets callers pass on a lookup that found no monitor: the page then gets null.
  if (monitor == nullptr) return Json();
  // At scale 2 a monitor of 1920 by 1080 logical pixels is reported as 3840 by 2160, and its
  // position and work area are scaled alike.
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The model may be unknown, in which case the name is null rather than an empty string.
  const char* model = gdk_monitor_get_model(monitor);
  return {
      {"name", model ? Json(model) : Json()},
      {"size", size_json(geometry.width * scale, geometry.height * scale)},
      {"position", position_json(geometry.x * scale, geometry.y * scale)},
      {"scaleFactor", scale},
      {"workArea",
       {{"position", position_json(work.x * scale, work.y * scale)},
        {"size", size_json(work.width * scale, work.height * scale)}}},
  };
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

// The record the window was made from, when it came from the definition.
const WindowSettings* record_of(const AppContext& app, const WindowHandle& handle) {
  return app.definition().window(handle.label);
}

// Queries answered from the toolkit about one window, and those that also read the record.
using Query = Json (*)(WindowHandle&);
using AppQuery = Json (*)(const AppContext&, WindowHandle&);

// Turns a query into a command handler. The query is a template argument, so each instance is a
// plain function that fits the constexpr table. If the window is not found or the query throws,
// resolve is not reached.
template <Query Q>
void ask(AppContext& app, Invocation& call) {
  call.reply.resolve(Q(target_window(app, call)));
}

template <AppQuery Q>
void ask_app(AppContext& app, Invocation& call) {
  call.reply.resolve(Q(app, target_window(app, call)));
}

Json title(WindowHandle& w) {
  const char* text = gtk_window_get_title(w.window);
  // GTK gives null for a window whose title was never set; the page gets an empty string instead.
  return Json(text ? text : "");
}

Json scale_factor(WindowHandle& w) { return Json(scale_of(w.window)); }

Json inner_size(WindowHandle& w) {
  int width = 0, height = 0;
  // The size excludes the window manager's frame. A 320 by 200 window at scale 2 answers 640 by
  // 400.
  gtk_window_get_size(w.window, &width, &height);
  const double scale = scale_of(w.window);
  return size_json(width * scale, height * scale);
}

// The frame the window manager draws around the window, or the window itself without one.
GdkRectangle outer_rect(GtkWindow* window) {
  GdkRectangle rect{};
  if (GdkWindow* gdk = gdk_of(window)) {
    // Frame extents need a GDK window; before there is one, the fallback below uses the position
    // and size GTK holds for the window.
    gdk_window_get_frame_extents(gdk, &rect);
    return rect;
  }
  gtk_window_get_position(window, &rect.x, &rect.y);
  gtk_window_get_size(window, &rect.width, &rect.height);
  return rect;
}

Json outer_size(WindowHandle& w) {
  GdkRectangle rect = outer_rect(w.window);
  const double scale = scale_of(w.window);
  return size_json(rect.width * scale, rect.height * scale);
}

Json outer_position(WindowHandle& w) {
  GdkRectangle rect = outer_rect(w.window);
  const double scale = scale_of(w.window);
  return position_json(rect.x * scale, rect.y * scale);
}

Json inner_position(WindowHandle& w) {
  int x = 0, y = 0;
  if (GdkWindow* gdk = gdk_of(w.window)) {
    // The origin is that of the window's own area in root coordinates, so it differs from
    // outer_position by the frame's left and top edges.
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(w.window, &x, &y);
  }
  const double scale = scale_of(w.window);
  return position_json(x * scale, y * scale);
}

// Comparing with zero turns GTK's integer gboolean into a bool, so the JSON holds true or false
// and not a number. The queries below do the same.
Json is_visible(WindowHandle& w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w.window)) != 0); }
Json is_focused(WindowHandle& w) { return Json(gtk_window_is_active(w.window) != 0); }
Json is_enabled(WindowHandle& w) {
  return Json(gtk_widget_get_sensitive(GTK_WIDGET(w.window)) != 0);
}
Json is_decorated(WindowHandle& w) { return Json(gtk_window_get_decorated(w.window) != 0); }
Json is_resizable(WindowHandle& w) { return Json(gtk_window_get_resizable(w.window) != 0); }
Json is_closable(WindowHandle& w) { return Json(gtk_window_get_deletable(w.window) != 0); }
Json is_maximized(WindowHandle& w) { return Json(gtk_window_is_maximized(w.window) != 0); }
Json is_minimized(WindowHandle& w) {
  return Json((state_of(w.window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
}
Json is_fullscreen(WindowHandle& w) {
  return Json((state_of(w.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
}
Json is_always_on_top(WindowHandle& w) {
  return Json((state_of(w.window) & GDK_WINDOW_STATE_ABOVE) != 0);
}

// The toolkit has no per-window switch for these buttons; the record says whether they were
// asked for, and a window that cannot be resized cannot be maximized either.
bool maximizable(const AppContext& app, const WindowHandle& w) {
  const WindowSettings* record = record_of(app, w);
  // No record means no objection, but resizability is asked of the live window, so the answer can
  // change while it runs.
  return (record == nullptr || record->maximizable) && gtk_window_get_resizable(w.window);
}
Json is_maximizable(const AppContext& app, WindowHandle& w) { return Json(maximizable(app, w)); }
Json is_minimizable(const AppContext& app, WindowHandle& w) {
  const WindowSettings* record = record_of(app, w);
  return Json(record == nullptr || record->minimizable);
}

bool name_says_dark(const char* name) {
  if (name == nullptr) return false;
  std::string lower(name);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("dark") != std::string::npos;
}

// The window's own theme, else the desktop's preference, else what the toolkit was set to.
Json theme(const AppContext& app, WindowHandle& w) {
  // Each later source is asked only while this is empty. The last one always fills it, so the
  // dereference at the end has a value.
  std::optional<Theme> chosen;
  if (const WindowSettings* record = record_of(app, w)) chosen = record->theme;
  if (!chosen) chosen = app.desktop_theme();
  if (!chosen) {
    // Either sign is enough: the dark preference, or a theme name such as `Adwaita-dark`. The
    // defaults stand when there are no settings, which gives light.
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    if (GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w.window)))
      g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                   &theme_name, nullptr);
    const bool dark = prefer_dark || name_says_dark(theme_name);
    // g_object_get hands over a copy of the string, so it is freed here; g_free accepts null.
    g_free(theme_name);
    chosen = dark ? Theme::Dark : Theme::Light;
  }
  return Json(*chosen == Theme::Dark ? "dark" : "light");
}

Json current_monitor(WindowHandle& w) {
  GdkWindow* gdk = gdk_of(w.window);
  // A window not yet realized is on no monitor, so the answer is null.
  if (gdk == nullptr) return Json();
  return monitor_json(gdk_display_get_monitor_at_window(display_of(w.window), gdk));
}

Json primary_monitor(WindowHandle& w) {
  // A display may have no primary monitor; monitor_json turns that into null.
  return monitor_json(gdk_display_get_primary_monitor(display_of(w.window)));
}

Json available_monitors(WindowHandle& w) {
  GdkDisplay* display = display_of(w.window);
  Json list = Json::array();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return list;
}

Json cursor_position(WindowHandle& w) {
  GdkSeat* seat = gdk_display_get_default_seat(display_of(w.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // Unlike a missing monitor, a missing pointer is an error, as there is no position to give.
  if (pointer == nullptr) throw std::runtime_error("there is no pointer device");
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  // The pointer's position is relative to the root, not to the window; the window supplies only
  // the display and the scale.
  const double scale = scale_of(w.window);
  return position_json(x * scale, y * scale);
}

// For commands that have no value to report here: the page gets null, but an unknown window still
// fails, because ask looks it up first.
Json nothing(WindowHandle&) { return Json(); }

void get_all_windows(AppContext& app, Invocation& call) {
  call.reply.resolve(Json(app.window_labels()));
}

// The monitor whose physical area holds the point, or null.
void monitor_from_point(AppContext& app, Invocation& call) {
  const double x = arg<double>(call, "x");
  const double y = arg<double>(call, "y");
  WindowHandle& w = target_window(app, call);
  GdkDisplay* display = display_of(w.window);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    // The right and bottom edges are excluded, so a point on a shared edge matches one monitor.
    // With two 1920-wide monitors side by side at scale 1, x = 1919 is on the first and x = 1920
    // on the second.
    if (x >= g.x * scale && x < (g.x + g.width) * scale && y >= g.y * scale &&
        y < (g.y + g.height) * scale) {
      call.reply.resolve(monitor_json(monitor));
      return;
    }
  }
  call.reply.resolve(Json());
}

// What a double click on the title bar does.
void internal_toggle_maximize(AppContext& app, Invocation& call) {
  WindowHandle& w = target_window(app, call);
  // A window that may not be maximized is left as it is, and the call still succeeds with null.
  if (maximizable(app, w)) {
    if (gtk_window_is_maximized(w.window)) {
      gtk_window_unmaximize(w.window);
    } else {
      gtk_window_maximize(w.window);
    }
  }
  call.reply.resolve(Json());
}

// The names are checked against the catalogue by window_test.cpp, so a command added or renamed
// here must match it.
constexpr Command kCommands[] = {
    {"activity_name", ask<nothing>},
    {"available_monitors", ask<available_monitors>},
    {"current_monitor", ask<current_monitor>},
    {"cursor_position", ask<cursor_position>},
    {"get_all_windows", get_all_windows},
    {"inner_position", ask<inner_position>},
    {"inner_size", ask<inner_size>},
    {"internal_toggle_maximize", internal_toggle_maximize},
    {"is_always_on_top", ask<is_always_on_top>},
    {"is_closable", ask<is_closable>},
    {"is_decorated", ask<is_decorated>},
    {"is_enabled", ask<is_enabled>},
    {"is_focused", ask<is_focused>},
    {"is_fullscreen", ask<is_fullscreen>},
    {"is_maximizable", ask_app<is_maximizable>},
    {"is_maximized", ask<is_maximized>},
    {"is_minimizable", ask_app<is_minimizable>},
    {"is_minimized", ask<is_minimized>},
    {"is_resizable", ask<is_resizable>},
    {"is_visible", ask<is_visible>},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", ask<outer_position>},
    {"outer_size", ask<outer_size>},
    {"primary_monitor", ask<primary_monitor>},
    {"scale_factor", ask<scale_factor>},
    {"scene_identifier", ask<nothing>},
    {"theme", ask_app<theme>},
    {"title", ask<title>},
};

}  // namespace

WindowHandle& target_window(const AppContext& app, const Invocation& call) {
  // An explicit label comes first; the calling window is only the default.
  std::string label = optional_arg<std::string>(call, "label").value_or(call.window);
  WindowHandle* handle = app.window(label);
  // A handle whose GTK window is null counts as not found, so callers can use the window member
  // without checking it.
  if (handle == nullptr || handle->window == nullptr)
    throw std::runtime_error("window not found: no window has the label `" + label + "`");
  return *handle;
}

std::span<const Command> window_commands() { return kCommands; }

std::unique_ptr<Facility> make_window_facility() {
  return std::make_unique<TableFacility>(kFacility, kCommands);
}

}  // namespace pane::detail
