/*
 * Connects two signals of a web view to the link policy and carries out what it decides. Both
 * handlers turn the engine's navigation action into a NavigationRequest and ask decide_navigation;
 * `create` covers windows a script opens, `decide-policy` covers navigations and links aimed at
 * another window. A link meant for the desktop goes through open_outside, and the view's own page
 * stays where it is.
 */
#include "guards/navigation_guard.hpp"

#include <array>
#include <stdexcept>
#include <string>

#include "access/origin.hpp"
#include "guards/drop_guard.hpp"
#include "pane/desktop_launch.hpp"

namespace pane::detail {
namespace {

constexpr std::array<std::string_view, 1> kOwnSchemes = {kAssetScheme};

}  // namespace

// Checks the address itself instead of relying on the caller's decision, so no path through here
// starts a handler for a kind that is None.
bool open_outside(const std::string& uri) {
  if (outside_link_kind(uri) == OutsideLink::None) return false;
  try {
    open_with_default_handler(uri);
    return true;
  } catch (const std::runtime_error&) {
    // No opener on this desktop: the link stays unopened, the page as it was.
    return false;
  }
}

std::vector<SignalConnection> guard_navigations(WebKitWebView* view, const DropGuard* drops,
                                                PopupPace* pace) {
  std::vector<SignalConnection> out;
  // `window.open` asks for a view of its own without a policy decision first; there is never
  // one to give, so the decision is the same as for a link aimed at another window.
  out.push_back(connect_signal(
      view, "create",
      +[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        // The request below holds only a view of this string, so it has to live until the decision
        // and the hand-over are done. A missing request or address becomes the empty string.
        const std::string address = uri ? uri : "";
        const NavigationRequest asked{
            .kind = NavigationKind::NewWindow,
            .mouse_button = webkit_navigation_action_get_mouse_button(action),
            .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
            .uri = address,
        };
        // The decision comes first, so a refused window doesn't use up the interval and block a
        // permitted one right after it. `pace` is used without a null check and must be given.
        if (decide_navigation(asked, kOwnSchemes) == NavigationDecision::OpenOutside &&
            static_cast<PopupPace*>(data)->allow(PopupPace::Clock::now()))
          open_outside(address);
        // Null tells the engine that there is no new view, whether or not the link went out.
        return nullptr;
      },
      pace));
  out.push_back(connect_signal(
      view, "decide-policy",
      +[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
          gpointer data) -> gboolean {
        // Response decisions are left to the engine's default; they are also not of the type that
        // the cast below requires.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
          return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string address = uri ? uri : "";
        const auto* guard = static_cast<const DropGuard*>(data);
        // Asked before the link policy, since a load started by a drop may well have an address
        // that the policy would let through.
        if (guard != nullptr && guard->started_by_drop(address, DropGuard::Clock::now())) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        const NavigationRequest asked{
            .kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                        ? NavigationKind::NewWindow
                        : NavigationKind::SameWindow,
            .mouse_button = webkit_navigation_action_get_mouse_button(action),
            .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
            .uri = address,
        };
        switch (decide_navigation(asked, kOwnSchemes)) {
          case NavigationDecision::Navigate:
            return FALSE;
          case NavigationDecision::OpenOutside:
            open_outside(address);
            break;
          case NavigationDecision::Refuse:
            break;
        }
        // Reached for refused links and for those handed out, even when no handler could be
        // started. Without the ignore the engine would still go on to load the address.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      },
      const_cast<DropGuard*>(drops)));
  return out;
}

}  // namespace pane::detail
