#include "guards/navigation_guard.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>

#include "access/origin.hpp"
#include "guards/drop_guard.hpp"

namespace pane::detail {
namespace {

// Schemes the engine shows by itself; everything else is handed to nobody and shows an error.
constexpr std::array<std::string_view, 6> kEngineSchemes = {"http", "https", "file",
                                                            "data", "blob",  "about"};
constexpr std::array<std::string_view, 1> kOwnSchemes = {kAssetScheme};
constexpr unsigned kMiddleButton = 2;

std::string lower_scheme(std::string_view uri) {
  std::string text(uri);
  // Interned and lower-cased, or null when there is none.
  const char* scheme = g_uri_peek_scheme(text.c_str());
  return scheme ? scheme : "";
}

}  // namespace

bool engine_can_show(std::string_view uri, std::span<const std::string_view> own_schemes) {
  const std::string scheme = lower_scheme(uri);
  if (scheme.empty()) return false;
  return std::ranges::find(kEngineSchemes, scheme) != kEngineSchemes.end() ||
         std::ranges::find(own_schemes, scheme) != own_schemes.end();
}

bool navigation_allowed(NavigationKind kind, unsigned mouse_button, std::string_view uri,
                        std::span<const std::string_view> own_schemes) {
  if (kind == NavigationKind::NewWindow) return false;
  // A middle click asks for another window, which the page itself never sees.
  if (mouse_button == kMiddleButton) return false;
  return engine_can_show(uri, own_schemes);
}

SignalConnection guard_navigations(WebKitWebView* view, const DropGuard* drops) {
  return connect_signal(
      view, "decide-policy",
      +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
          gpointer data) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
          return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string_view address = uri ? uri : "";
        const auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                              ? NavigationKind::NewWindow
                              : NavigationKind::SameWindow;
        const auto* guard = static_cast<const DropGuard*>(data);
        const bool dropped =
            guard != nullptr && guard->started_by_drop(address, DropGuard::Clock::now());
        if (!dropped && navigation_allowed(kind, webkit_navigation_action_get_mouse_button(action),
                                           address, kOwnSchemes))
          return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      },
      const_cast<DropGuard*>(drops));
}

}  // namespace pane::detail
