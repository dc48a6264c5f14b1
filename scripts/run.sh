#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo: the device simulator on a
# pseudo-terminal and the program with a preferences file of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

demo=$root/demo
mkdir -p "$demo"
"$root/build/release/bin/qmx-devsim" --device korvex --log "$demo/devsim.log" >"$demo/devsim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -s "$demo/devsim.out" ]] && break; sleep 0.1; done
pty=$(head -n1 "$demo/devsim.out")
echo "Simulated Korvex controller on $pty"
scripts/demo-prefs.sh "$demo/demo.ttm" "$pty"
cd "$demo"
"$root/build/release/bin/qmxterm" demo.ttm
