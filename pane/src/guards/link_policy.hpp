#pragma once

// Which links the shell itself hands to the desktop, and what a navigation in a window may do.
// Decided here from what the engine reports (scheme, button, gesture), never from a page's
// command, so every window and page gets the same rules.

#include <chrono>
#include <optional>
#include <span>
#include <string_view>

namespace pane::detail {

// The longest address handed to the desktop; longer ones are refused, not cut.
inline constexpr std::size_t kMaxOutsideLink = 32 * 1024;

enum class OutsideLink {
  None,         // not one the desktop gets from us
  Web,          // http, https: the browser
  MailOrPhone,  // mailto, tel: the mail or phone program
};
OutsideLink outside_link_kind(std::string_view uri);

// The context-menu label for a link, or nothing when the menu offers no opening.
std::optional<std::string_view> open_link_label(std::string_view uri);

// `own_schemes` are the schemes the application serves itself.
bool engine_can_show(std::string_view uri, std::span<const std::string_view> own_schemes);

enum class NavigationKind { SameWindow, NewWindow };
enum class NavigationDecision { Navigate, Refuse, OpenOutside };

struct NavigationRequest {
  NavigationKind kind = NavigationKind::SameWindow;
  unsigned mouse_button = 0;  // 0 when no button started it
  bool user_gesture = false;
  std::string_view uri;
};

NavigationDecision decide_navigation(const NavigationRequest& request,
                                     std::span<const std::string_view> own_schemes);

// New windows a page opens from one click go out one at a time: a click handler that opens
// a whole list gets its first, not a browser full of tabs.
inline constexpr std::chrono::milliseconds kPopupInterval{1000};
class PopupPace {
 public:
  using Clock = std::chrono::steady_clock;
  bool allow(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};

}  // namespace pane::detail
