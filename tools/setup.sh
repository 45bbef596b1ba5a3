#!/usr/bin/env bash
# Installs every Debian package that building, testing and bundling need.
# As root it runs apt-get; otherwise it prints the one command to run.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  libx11-dev libxi-dev libbrotli-dev nlohmann-json3-dev
  libgtest-dev googletest clang-format libxtst-dev
  libpng-dev libenchant-2-dev
  # tests
  xvfb xauth x11-utils python3 dbus dbus-x11 desktop-file-utils appstream ca-certificates
  clang libclang-rt-14-dev libseccomp-dev
  # the engine's sandbox for web content
  bubblewrap xdg-dbus-proxy
  # the engine tests' desktop session: a stand-in notification service, a known dictionary
  python3-dbus python3-gi hunspell-en-us
  # a Wayland session for the engine tests: a headless compositor, and X11 clients through it
  weston xwayland
  # bundle and image
  patchelf squashfs-tools libsquashfuse-dev libfuse3-dev fuse3 squashfuse
  libzstd-dev liblzma-dev zlib1g-dev liblz4-dev liblzo2-dev nettle-dev
  glib-networking gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav libappimage-dev xdg-utils shared-mime-info
  librsvg2-common libgtk-3-bin libgdk-pixbuf2.0-bin file binutils
  debootstrap openssl
  # listed among the bundle's libraries, though nothing above pulls it in
  libpcre3
  # .deb and .rpm packages, and their checkers
  rpm lintian rpmlint
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: ${#missing[@]} packages missing; run as root:" >&2
  echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${#missing[@]} packages"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
