/*
 * Connects the web features to WebKit contexts and views. Both overloads reach one Features
 * object, built on the first call with that call's runtime and returned unchanged afterwards. A
 * context gets notifications only; a view gets media streams switched on in its settings, then
 * notifications and permission requests.
 */
#include "web_features.hpp"

#include <memory>

#include "asset_request.hpp"
#include "desktop_notifications.hpp"
#include "notifications.hpp"
#include "page_trust.hpp"
#include "permission_requests.hpp"
#include "runtime.hpp"

namespace pane::detail {
namespace {

// Everything the features keep for the run; one runtime per process.
struct Features {
  explicit Features(Runtime& runtime)
      : trust(runtime.web_features(), std::string(kAssetScheme) + "://localhost"),
        notifications(runtime, trust, desktop),
        permissions(runtime, trust) {}

  // Members are built in declaration order, so trust and desktop must stay above the two members
  // whose constructors take them.
  PageTrust trust;
  DesktopNotifications desktop;
  PageNotifications notifications;
  PermissionRequests permissions;
};

Features& features(Runtime& runtime) {
  static std::unique_ptr<Features> instance;
  if (!instance) instance = std::make_unique<Features>(runtime);
  return *instance;
}

}  // namespace

void attach_web_features(Runtime& runtime, WebKitWebContext* context) {
  Features& f = features(runtime);
  f.notifications.attach_context(context);
}

void attach_web_features(Runtime& runtime, WebKitWebView* view, const WindowSettings&) {
  Features& f = features(runtime);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Mock devices are only ever switched on here; without the flag the setting keeps the value it
  // had.
  if (runtime.web_features().mock_capture_devices)
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  f.notifications.attach_view(view);
  f.permissions.attach_view(view);
}

}  // namespace pane::detail
