#include "platform/bundle_kind.hpp"

#include <cstring>
#include <utility>

// Writable, kept and not constant, so the compiler keeps the bytes in the file and never
// folds a read of them: the packaging step rewrites the last three ("UNK" matches nothing).
extern "C" {
[[gnu::used]] char pane_bundle_marker_text[pane::kBundleMarkerSize + 1] =
    "PANE_BUNDLE_KIND_MARKER:UNK";

struct PaneBundleMarker {
  const char* text;
  std::size_t length;
};
[[gnu::used]] PaneBundleMarker pane_bundle_marker = {pane_bundle_marker_text,
                                                     pane::kBundleMarkerSize};
}

namespace pane {
namespace {

const std::pair<std::string_view, BundleKind> kCodes[] = {
    {"DEB", BundleKind::Deb}, {"RPM", BundleKind::Rpm},  {"APP", BundleKind::AppImage},
    {"MSI", BundleKind::Msi}, {"NSS", BundleKind::Nsis},
};

const std::pair<BundleKind, std::string_view> kNames[] = {
    {BundleKind::Deb, "deb"}, {BundleKind::Rpm, "rpm"},   {BundleKind::AppImage, "appimage"},
    {BundleKind::Msi, "msi"}, {BundleKind::Nsis, "nsis"}, {BundleKind::App, "app"},
    {BundleKind::Dmg, "dmg"},
};

// Read through volatile so every use sees what is in memory, patched or not.
PaneBundleMarker read_marker() {
  const volatile PaneBundleMarker& marker = pane_bundle_marker;
  return PaneBundleMarker{marker.text, marker.length};
}

}  // namespace

std::string_view bundle_kind_name(BundleKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return {};
}

std::string_view bundle_marker_prefix() {
  return std::string_view(read_marker().text, kBundleMarkerPrefixSize);
}

std::optional<BundleKind> bundle_kind_from_marker(const char* text, std::size_t length) {
  if (text == nullptr || length != kBundleMarkerSize) return std::nullopt;
  const std::string_view marker(text, length);
  if (marker.substr(0, kBundleMarkerPrefixSize) != bundle_marker_prefix()) return std::nullopt;
  const std::string_view code = marker.substr(kBundleMarkerPrefixSize);
  for (const auto& [c, kind] : kCodes) {
    if (code == c) return kind;
  }
  return std::nullopt;
}

std::optional<BundleKind> own_bundle_kind() {
  PaneBundleMarker marker = read_marker();
  return bundle_kind_from_marker(marker.text, marker.length);
}

}  // namespace pane
