#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with Qt on xcb: the real
# platform where focus, activation and pop-up menus behave as on a desktop.
# Usage: xvfb_run.sh PROGRAM [ARGS...]; exits with the program's status.
set -euo pipefail
work=$(mktemp -d)
cleanup() {
    [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and reports it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
disp=$(head -n1 "$work/display" 2>/dev/null || true)
if [[ -z "$disp" ]]; then
    echo "Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$disp"
export QT_QPA_PLATFORM=xcb

status=0
"$@" || status=$?
exit "$status"
