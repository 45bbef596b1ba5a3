#include "guards/link_policy.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>

namespace pane::detail {
namespace {

// Schemes the engine shows by itself; everything else is handed to nobody and shows an error.
constexpr std::array<std::string_view, 6> kEngineSchemes = {"http", "https", "file",
                                                            "data", "blob",  "about"};
constexpr unsigned kMiddleButton = 2;

struct OutsideScheme {
  std::string_view scheme;
  OutsideLink kind;
};
constexpr OutsideScheme kOutsideSchemes[] = {
    {"http", OutsideLink::Web},
    {"https", OutsideLink::Web},
    {"mailto", OutsideLink::MailOrPhone},
    {"tel", OutsideLink::MailOrPhone},
};

struct Label {
  OutsideLink kind;
  std::string_view text;
};
constexpr Label kLabels[] = {
    {OutsideLink::Web, "Open Link in Browser"},
    {OutsideLink::MailOrPhone, "Open Link"},
};

std::string lower_scheme(std::string_view uri) {
  const std::string text(uri);
  // Lower-cased, or null when there is none.
  const char* scheme = g_uri_peek_scheme(text.c_str());
  return scheme ? scheme : "";
}

bool plain_text(std::string_view uri) {
  return std::ranges::none_of(uri, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

OutsideLink outside_link_kind(std::string_view uri) {
  if (uri.empty() || uri.size() > kMaxOutsideLink || !plain_text(uri)) return OutsideLink::None;
  const std::string scheme = lower_scheme(uri);
  for (const OutsideScheme& s : kOutsideSchemes) {
    if (s.scheme != scheme) continue;
    const std::string text(uri);
    // A web address needs a host to go to; a mail or phone link only its scheme.
    if (s.kind == OutsideLink::Web) {
      GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
      if (parsed == nullptr) return OutsideLink::None;
      const char* host = g_uri_get_host(parsed);
      const bool has_host = host != nullptr && *host != '\0';
      g_uri_unref(parsed);
      if (!has_host) return OutsideLink::None;
    }
    return s.kind;
  }
  return OutsideLink::None;
}

std::optional<std::string_view> open_link_label(std::string_view uri) {
  const OutsideLink kind = outside_link_kind(uri);
  for (const Label& l : kLabels)
    if (l.kind == kind) return l.text;
  return std::nullopt;
}

bool engine_can_show(std::string_view uri, std::span<const std::string_view> own_schemes) {
  const std::string scheme = lower_scheme(uri);
  if (scheme.empty()) return false;
  return std::ranges::find(kEngineSchemes, scheme) != kEngineSchemes.end() ||
         std::ranges::find(own_schemes, scheme) != own_schemes.end();
}

NavigationDecision decide_navigation(const NavigationRequest& request,
                                     std::span<const std::string_view> own_schemes) {
  const OutsideLink outside = outside_link_kind(request.uri);
  const bool middle = request.mouse_button == kMiddleButton;
  // Another window, or a mail or phone program, only when the user asked for it: a page's
  // script by itself never leaves the window, not even with a click it makes up, whatever
  // button that names.
  const bool asked = request.user_gesture;
  if (request.kind == NavigationKind::NewWindow || middle)
    return asked && outside != OutsideLink::None ? NavigationDecision::OpenOutside
                                                 : NavigationDecision::Refuse;
  if (outside == OutsideLink::MailOrPhone)
    return asked ? NavigationDecision::OpenOutside : NavigationDecision::Refuse;
  return engine_can_show(request.uri, own_schemes) ? NavigationDecision::Navigate
                                                   : NavigationDecision::Refuse;
}

bool PopupPace::allow(Clock::time_point now) {
  if (last_ && now - *last_ < kPopupInterval) return false;
  last_ = now;
  return true;
}

}  // namespace pane::detail
