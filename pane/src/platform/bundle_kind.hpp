#pragma once

// Which package format this executable was shipped in. The packaging step records it by
// overwriting the 3-letter code of a marker text inside the executable file, so the marker
// must exist exactly once in the file and be read from memory at run time.

#include <cstddef>
#include <optional>
#include <string_view>

namespace pane {

enum class BundleKind { Deb, Rpm, AppImage, Msi, Nsis, App, Dmg };

// "deb", "rpm", "appimage", "msi", "nsis", "app", "dmg".
std::string_view bundle_kind_name(BundleKind kind);

// The marker is 27 bytes: a 24-byte prefix and a code (DEB, RPM, APP, MSI, NSS). Any other
// length or code is no kind.
inline constexpr std::size_t kBundleMarkerSize = 27;
inline constexpr std::size_t kBundleMarkerPrefixSize = 24;

std::optional<BundleKind> bundle_kind_from_marker(const char* text, std::size_t length);

// The kind this executable's own marker gives; nothing for an unpackaged build.
std::optional<BundleKind> own_bundle_kind();

// The prefix, taken from the marker itself. It is spelled out nowhere else in the program, so
// the packaging step finds one place to patch.
std::string_view bundle_marker_prefix();

}  // namespace pane
