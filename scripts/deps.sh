#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
# Works as root or through sudo.
set -euo pipefail
pkgs=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-serialport-dev qt6-webengine-dev libqscintilla2-qt6-dev libvterm-dev
    xvfb x11-utils imagemagick
    dpkg-dev file lintian desktop-file-utils appstream
)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
