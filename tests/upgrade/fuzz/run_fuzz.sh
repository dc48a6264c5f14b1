#!/usr/bin/env bash
# Builds the upgrade-file fuzzer with clang and runs it for a bounded time on
# a corpus seeded from the upgrade fixtures; fails on any crash, leak,
# time-out or sanitizer report.   run_fuzz.sh <work dir> [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=${1:?usage: run_fuzz.sh <work dir> [seconds]}
cxx=${QMX_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}
[[ -n "$cxx" ]] || { echo "run_fuzz.sh: clang++ not found" >&2; exit 1; }
mkdir -p "$work/corpus" "$work/artifacts"
work=$(cd "$work" && pwd)
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build"
cp "$here"/../fixtures/*.qmx "$work/corpus/"
cd "$work"
exec "$work/build/fuzz_upgradefile" "$work/corpus" -max_total_time="${2:-60}" -timeout=10 \
    -rss_limit_mb=2048 -max_len=16384 -artifact_prefix="$work/artifacts/" -print_final_stats=1
