#!/bin/sh
# Builds the benchmarks, installs picocom and tmux when missing (Debian),
# and runs the receive benchmark. Arguments go to qmx-bench-receive,
# e.g. --mb 5.
set -e
cd "$(dirname "$0")/../.."
missing=""
for tool in picocom tmux; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "Installing$missing" >&2
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y $missing >&2
    else
        sudo DEBIAN_FRONTEND=noninteractive apt-get install -y $missing >&2
    fi
fi
build="${QMX_BENCH_BUILD:-build/bench}"
[ -f "$build/build.ninja" ] || cmake --preset bench -B "$build" >&2
ninja -C "$build" qmx-bench-receive qmx-devsim >&2
exec "$build/bin/qmx-bench-receive" "$@"
