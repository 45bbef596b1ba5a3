/*
 * These records form one tree that a program fills in and hands over as a single value.
 * AppDefinition is the root: it holds the settings, with their shell, build and bundle branches,
 * next to the identity, icons, assets and access table. The records have no constructors or checks
 * of their own, so a contradictory or empty value is stored as given. Most members own their data,
 * but window icons and the asset table hold spans, so the data behind those must outlive every
 * copy of the definition. An empty std::optional means the program stated nothing, which differs
 * from a stated false, zero or empty text.
 */
#pragma once

// The application definition: plain records the framework builds an application from.
// Every field carries the framework's default, so a record only states what differs.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pane/access.hpp"
#include "pane/assets.hpp"
#include "pane/json.hpp"
#include "pane/semver.hpp"

namespace pane {

// Where a window's web view starts.
struct WindowUrl {
  enum class Kind { External, App, Custom };
  // Tells how `value` is to be read. Nothing ties the two fields together, so code that sets one
  // by hand must keep the other in step; the defaults form a matching pair, the app path
  // "index.html".
  Kind kind = Kind::App;
  std::string value = "index.html";

  // An http(s) URL is external, another parsable URL is a custom protocol, anything else
  // is an app path.
  static WindowUrl parse(std::string_view text);
};

// Both sides are unsigned, so a margin cannot be negative; a negative int converted to one wraps
// to a huge value.
struct Margin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using PreventOverflow = std::variant<bool, Margin>;

// Alpha starts opaque, so Color{10, 20, 30} has a = 255. Equality covers alpha too: opaque black
// and fully transparent black differ.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct LogicalPosition {
  double x = 0, y = 0;
};

enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Throttle, Suspend };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// Window effects of other systems; carried as data only.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

// The default title is a copy of this text, so a window whose title was set to the same words
// cannot be told from one whose title was never set.
inline constexpr std::string_view kPlaceholderTitle = "Untitled window";

struct WindowSettings {
  // Every record starts with the same label, so a second window needs one of its own to be told
  // apart by label. Access records match their window patterns against window labels, so renaming
  // a window can change which commands its pages may call.
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::string title = std::string(kPlaceholderTitle);
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  // Four independent bounds: a minimum width may stand without a maximum, and nothing here
  // compares them with `width` and `height`.
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  // Presence alone does not mean yes: an optional holding `false` still has a value. Readers must
  // look at the held alternative, a bool or a Margin.
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::optional<Theme> theme;
  std::optional<Color> background_color;
  std::optional<std::string> parent;
  std::optional<std::string> window_classname;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  // Three states: unset leaves the choice to the reader of the record, while false is an explicit
  // no.
  std::optional<bool> devtools;
  bool javascript_disabled = false;
  std::optional<std::string> proxy_url;
  std::optional<std::string> data_directory;
  // The fixed array makes an identifier of any length other than 16 bytes impossible to express.
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  std::optional<BackgroundThrottling> background_throttling;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<std::string> additional_browser_args;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  // Other systems' window chrome; inert on Linux.
  std::optional<WindowEffects> window_effects;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  bool disable_input_accessory_view = false;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;

  // The position counts only when both coordinates are set.
  std::optional<LogicalPosition> position() const;
};

// A content security policy: one text, or directives with their sources.
using ContentPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct AssetScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool require_literal_leading_dot = false;
};

struct AssetProtocolSettings {
  bool enabled = false;
  AssetScope scope;
};

struct IsolationPattern {
  std::string dir;
};

// Response headers are a list of pairs rather than a map, so their order and repeated names
// survive.
struct SecuritySettings {
  // A default-constructed ContentPolicy holds its first alternative, an empty text. That is still
  // a stated policy, unlike an unset optional.
  std::optional<ContentPolicy> content_policy;
  std::optional<ContentPolicy> dev_content_policy;
  bool freeze_prototype = false;
  // Holds the bool alternative at first. An empty list is a different value from `false`, so check
  // which alternative is held before reading it.
  std::variant<bool, std::vector<std::string>> asset_policy_modification = false;
  AssetProtocolSettings asset_protocol;
  std::optional<IsolationPattern> pattern;  // unset: plain
  // Kept as unresolved JSON. AccessTable::resolve consults its own resolved table, not this list.
  std::vector<Json> capabilities;
  // Added to every served response, before the framework's own headers.
  std::vector<std::pair<std::string, std::string>> response_headers;
};

struct TrayIconSettings {
  std::string id;
  std::string icon_path;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;
};

struct ShellSettings {
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::optional<TrayIconSettings> tray_icon;
  bool macos_private_api = false;
  bool expose_global_bridge = true;
  bool toolkit_app_id = false;
};

// One list serves all three kinds, and nothing here checks that its length suits the kind.
struct FrontendLocation {
  enum class Kind { Directory, Files, Url };
  Kind kind = Kind::Directory;
  std::vector<std::string> values;
};

struct BuildSettings {
  std::optional<FrontendLocation> frontend_location;
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command, before_build_command, before_bundle_command;
  std::optional<std::string> runner;
  // Unset and set to an empty list are different statements; keep them apart when copying or
  // merging settings.
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
  bool prune_commands = false;
};

struct AppImageSettings {
  std::map<std::string, std::string> files;
  bool bundle_media_framework = false;
};

struct DebSettings {
  std::optional<std::vector<std::string>> depends, recommends, provides, conflicts, replaces;
  std::map<std::string, std::string> files;
  std::optional<std::string> section, priority, changelog, desktop_template;
  std::optional<std::string> pre_install_script, post_install_script, pre_remove_script,
      post_remove_script;
};

struct RpmSettings {
  std::string release = "1";
  std::uint32_t epoch = 0;
  std::optional<std::vector<std::string>> depends, recommends, provides, conflicts, obsoletes;
  std::map<std::string, std::string> files;
  std::optional<std::string> desktop_template;
};

struct LinuxBundleSettings {
  AppImageSettings appimage;
  DebSettings deb;
  RpmSettings rpm;
};

enum class BundleTarget { Deb, Rpm, AppImage };

// The records of other systems start as empty objects rather than the JSON library's default null,
// so they can be treated as objects without a null check.
struct BundleSettings {
  bool active = true;
  // Empty: every format of the platform.
  std::vector<BundleTarget> targets;
  bool updater_artifacts = false;
  bool use_local_tools_dir = false;
  std::vector<std::string> icons;
  std::optional<std::string> publisher, homepage, copyright, license, license_file, category,
      short_description, long_description;
  std::optional<std::map<std::string, std::string>> resources;
  std::optional<std::vector<Json>> file_associations;
  std::optional<std::vector<std::string>> external_binaries;
  // GCC and Clang predefine `linux` as a macro in their GNU dialects on Linux, so this member name
  // needs a strict mode such as -std=c++20 or the macro undefined.
  LinuxBundleSettings linux;
  // Packaging records of other systems, as opaque data.
  Json windows = Json::object(), macos = Json::object(), ios = Json::object(),
       android = Json::object();
};

struct AppSettings {
  std::optional<std::string> schema_ref;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  ShellSettings app;
  BuildSettings build;
  BundleSettings bundle;
  // Each facility's setup receives its own section, or null when there is none.
  std::map<std::string, Json> plugins;
};

// The version here is a parsed SemVer, while AppSettings::version is optional text; nothing in
// these records keeps the two equal.
struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Raw, non-premultiplied RGBA rows, top to bottom; refers to pixels stored in the program.
struct WindowIcon {
  // The pixel at column x, row y starts at byte (y * width + x) * 4, so `rgba` must hold width *
  // height * 4 bytes: 4096 for a 32 by 32 icon. The record does not check this.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppDefinition {
  AppSettings settings;
  PackageIdentity identity;
  std::optional<WindowIcon> default_window_icon;
  // The window icon at every size the program ships, for the window manager to pick from
  // (taskbar, switcher, title bar); empty: the default window icon alone.
  std::vector<WindowIcon> window_icon_sizes;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<std::vector<std::string>> global_page_scripts;
  AssetTable assets;
  AccessTable access_control;

  // Windows are stored by value in settings.app.windows, so a pointer to one of them goes stale
  // when that vector reallocates or the definition is destroyed.
  const WindowSettings* window(std::string_view label) const;
};

}  // namespace pane
