#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, test and run mediaconv and amvconv.
# Does nothing when all of them are present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libavcodec-dev libavformat-dev libavfilter-dev libavutil-dev
  libswscale-dev libswresample-dev libavdevice-dev
  ffmpeg
  nlohmann-json3-dev
  zlib1g-dev
  libgtest-dev googletest
  fontconfig libfontconfig-dev fonts-wqy-microhei
  xvfb xauth x11-apps imagemagick
  desktop-file-utils appstream xdg-utils dpkg-dev file
  lintian help2man
  dbus
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
