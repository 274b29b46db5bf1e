#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# when every package is already present it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libgif-dev libjpeg-dev libdeflate-dev libxcb1-dev
  libgtest-dev libgmock-dev
  libwebp-dev
  ffmpeg
  desktop-file-utils appstream librsvg2-bin
  man-db groff-base bsdutils
  xvfb xauth openbox x11-apps imagemagick xdotool
  time util-linux
  fonts-liberation
  clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
