#!/usr/bin/env bash
# Builds the Debian package and prints its path:
# build/package/qmxterm_<version>_<arch>.deb. Installs what is missing first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh >&2
# Debian's hardening flags; CMake reads CPPFLAGS nowhere, so they join the compiler flags.
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --preset package >&2
cmake --build --preset package >&2
out=$root/build/package
rm -f "$out"/qmxterm_*.deb
(cd "$out" && cpack --config CPackConfig.cmake >&2)
ls "$out"/qmxterm_*.deb
