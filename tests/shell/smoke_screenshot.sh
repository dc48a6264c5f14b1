#!/usr/bin/env bash
# Starts the program on the X display of tests/common/xvfb_run.sh, waits for
# its main window and saves a screenshot of it. Usage: smoke_screenshot.sh QMXTERM OUT.png
set -euo pipefail
prog=$1
out=$2
[[ -n "${DISPLAY:-}" ]] || { echo "no X display: run under xvfb_run.sh" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
cleanup() {
    [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Run where no preferences file exists, so nothing of the user's is read or written.
(cd "$work" && exec "$prog") >"$work/app.log" 2>&1 &
app=$!
# The viewable top-level window captioned "QMXTerm" (Qt also makes hidden helper windows).
viewable_window() {
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | grep '"QMXTerm"' | awk '{print $1}'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
id=
for _ in $(seq 150); do
    id=$(viewable_window) && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if [[ -z "$id" ]]; then
    echo "main window 'QMXTerm' did not appear" >&2
    cat "$work/app.log" >&2
    exit 1
fi
sleep 1   # let it paint
geom=$(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{printf "%dx%d+%d+%d", w, h, x, y}')
import -window root -crop "$geom" +repage "$out"
[[ -s "$out" ]] || { echo "empty screenshot" >&2; exit 1; }
echo "screenshot of $geom: $out"
