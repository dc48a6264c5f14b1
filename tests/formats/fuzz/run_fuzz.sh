#!/usr/bin/env bash
# Builds the profile fuzzer with clang and runs it for a bounded time on a
# corpus seeded from the preferences fixtures. Everything it makes goes to
# the work directory. Fails on any crash, leak, time-out or sanitizer report.
#   run_fuzz.sh <work dir> [seconds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
work=${1:?usage: run_fuzz.sh <work dir> [seconds]}
seconds=${2:-60}
cxx=${QMX_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}
if [[ -z "$cxx" ]]; then
    echo "run_fuzz.sh: clang++ not found" >&2
    exit 1
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build"

mkdir -p "$work/corpus" "$work/artifacts"
cp "$here"/../fixtures/*.ttm "$work/corpus/"

cd "$work"
exec "$work/build/fuzz_profile" "$work/corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1
