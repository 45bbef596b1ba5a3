/*
 * Builds the set of web features once per process and connects it to web contexts and views. Both
 * attach functions and trusted_origins go through the same lazily made Features object, so the
 * features share one trust list and one desktop notifier. A context gets notifications, downloads
 * and spell checking; a view gets its media settings first and then its notification, permission,
 * download, dialog and menu handling.
 */
#include "chat/view_features.hpp"

#include <memory>

#include "assets/asset_request.hpp"
#include "chat/context_menu.hpp"
#include "chat/desktop_notifications.hpp"
#include "chat/download_flow.hpp"
#include "chat/notifications.hpp"
#include "chat/page_trust.hpp"
#include "chat/permission_requests.hpp"
#include "chat/script_dialogs.hpp"
#include "chat/spell_checking.hpp"
#include "runtime/runtime.hpp"

namespace pane::detail {
namespace {

// Everything the features keep for the run; one runtime per process.
struct Features {
  explicit Features(Runtime& runtime)
      : trust(runtime.web_features(), std::string(kAssetSchemeOrigin)),
        notifications(runtime, trust, desktop),
        permissions(runtime, trust),
        downloads(runtime, trust, notifications, desktop),
        dialogs(runtime),
        menus(runtime) {}

  // Declaration order is construction order. PageTrust comes first because notifications,
  // permissions and downloads take it, and downloads also takes the notifications and desktop
  // members made before it.
  PageTrust trust;
  DesktopNotifications desktop;
  PageNotifications notifications;
  PermissionRequests permissions;
  DownloadFlow downloads;
  ScriptDialogs dialogs;
  ContextMenus menus;
};

// The runtime argument counts only on the first call, which builds the instance; later calls
// return that same object whatever runtime they pass.
Features& features(Runtime& runtime) {
  static std::unique_ptr<Features> instance;
  if (!instance) instance = std::make_unique<Features>(runtime);
  return *instance;
}

}  // namespace

const std::set<std::string>& trusted_origins(Runtime& runtime) {
  return features(runtime).trust.origins();
}

void attach_web_features(Runtime& runtime, WebKitWebContext* context) {
  Features& f = features(runtime);
  f.notifications.attach_context(context);
  f.downloads.attach_context(context);
  enable_spell_checking(context);
}

void attach_web_features(Runtime& runtime, WebKitWebView* view, const WindowSettings& window) {
  Features& f = features(runtime);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Mock devices are switched on only when the runtime asks for them; otherwise the setting is
  // left as it is.
  if (runtime.web_features().mock_capture_devices)
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  f.notifications.attach_view(view);
  f.permissions.attach_view(view);
  f.downloads.attach_view(view);
  f.dialogs.attach_view(view);
  // A window that does not set devtools counts as having them off.
  f.menus.attach_view(view, window.devtools.value_or(false));
}

}  // namespace pane::detail
