#!/usr/bin/env bash
# Starts the program on a virtual X display, waits for its main window and
# saves a screenshot of it. Usage: smoke_screenshot.sh QMXTERM OUT.png
set -euo pipefail
prog=$1
out=$2
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
cleanup() {
    [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null || true
    [[ -n "${xvfb:-}" ]] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A free display number.
for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || { disp=$n; break; }
done
Xvfb ":$disp" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$disp ]] && break; sleep 0.1; done
export DISPLAY=":$disp"
unset QT_QPA_PLATFORM

# Run where no preferences file exists, so nothing of the user's is read or written.
(cd "$work" && exec "$prog") >"$work/app.log" 2>&1 &
app=$!
found=
for _ in $(seq 150); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"QMXTerm"'; then found=1; break; fi
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if [[ -z "$found" ]]; then
    echo "main window 'QMXTerm' did not appear" >&2
    cat "$work/app.log" >&2
    exit 1
fi
sleep 1   # let it paint
id=$(xwininfo -root -tree | grep '"QMXTerm"' | head -n1 | awk '{print $1}')
import -window "$id" "$out"
[[ -s "$out" ]] || { echo "empty screenshot" >&2; exit 1; }
echo "screenshot: $out"
