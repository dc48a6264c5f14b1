#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and warnings as errors, builds
# the Debian package, runs every test (the package's check among them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset test
cmake --build --preset test
# The package's release tree, built before the tests so its check only looks.
scripts/package.sh >/dev/null
ctest --preset test -j2
