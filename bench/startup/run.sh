#!/usr/bin/env bash
# Start-up benchmark: qmxterm against CuteCom (a Qt serial terminal), taken
# in turn under one Xvfb. Each start is timed from its fork until its main
# window is mapped and holds a picture, by the same small X client
# (qmx-bench-startwatch). qmxterm starts twice per turn: as on a first start
# (no preferences file: one edit window and one terminal) and with nine
# terminals and ten edit windows (program files) to reopen.
# Options: --turns N (default 7, plus one turn each first to warm the file
# cache, not counted); --compare PATH (another qmxterm, e.g. an older
# version's, started the same two ways in the same turns). QMX_BENCH_BUILD
# picks the build directory.
set -euo pipefail
turns=7
other=
while [[ $# -gt 0 ]]; do
    case $1 in
    --turns) turns=$2; shift 2 ;;
    --compare) other=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
cd "$(dirname "$0")/../.."
root=$PWD
missing=()
command -v cutecom >/dev/null || missing+=(cutecom)
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v dbus-daemon >/dev/null || missing+=(dbus-daemon)
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing ${missing[*]}" >&2
    sudo=(); [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2
fi
build="${QMX_BENCH_BUILD:-build/bench}"
[[ -f $build/build.ninja ]] || cmake --preset bench -B "$build" >&2
ninja -C "$build" qmxterm qmxterm_browser qmx-bench-startwatch >&2
qmx=$root/$build/bin/qmxterm
watch=$root/$build/bin/qmx-bench-startwatch

work=$(mktemp -d)
xvfb=
bus=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    [[ -n $bus ]] && kill "$bus" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# -br: a black root, so a window not yet painted is all one colour.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP SESSION_MANAGER
# A session bus as on a desktop: without one both programs' D-Bus clients
# try to launch one on every start.
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r bus; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS

# Nine terminals and ten Korvex programs to reopen.
many=$work/many
mkdir -p "$many"
{
    printf '%s\r\n' '[Setup]' 'State=0' 'Left=0' 'Top=0' 'Width=15000' 'Height=11000' 'DocCt=10' 'CommCt=9' ''
    for i in $(seq 10); do
        for l in $(seq 200); do printf "' line %d\r\nMOVE X%d Y%d\r\nIF IN(%d) THEN GOSUB %d\r\n" "$l" "$l" "$i" "$l" "$l"; done >"$many/prog$i.kvx"
        printf '%s\r\n' "[Pgm_$i]" 'State=0' "Name=$many/prog$i.kvx" 'Width=5130' 'Height=6690' "Top=$((i * 200))" "Left=$((i * 200))" ''
    done
    for i in $(seq 9); do
        printf '%s\r\n' "[Comm_$i]" 'State=0' 'Width=6720' 'Height=6690' "Top=$((i * 200))" "Left=$((5000 + i * 200))" \
            'AutoName=-1' 'Port=1' 'Connected=0' 'Settings=9600,N,8,1' ''
    done
} >"$many/tavoterm.ttm"

# One start: a fresh home each time; prints the painted time (ms).
start() { # name dir trace program...
    local name=$1 dir=$2 trace=$3
    shift 3
    local home=$work/home
    rm -rf "$home"
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    (cd "$dir" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run QMX_STARTUP_TRACE=$trace \
        "$watch" --timeout 60 "$@" 2>"$work/$name.err") | awk '{print $4}'
}
mkdir -p "$work/first"
clients=(qmx cutecom qmx_many)
[[ -n $other ]] && clients+=(other other_many)
run_client() { # client turn
    case $1 in
    qmx | other) local p=$qmx; [[ $1 == other ]] && p=$other
        rm -f "$work/first/tavoterm.ttm"; start "$1" "$work/first" "$work/trace.$1.$2" "$p" ;;
    qmx_many | other_many) local p=$qmx; [[ $1 == other_many ]] && p=$other
        cp "$many/tavoterm.ttm" "$work/many.ttm"
        start "$1" "$many" "$work/trace.$1.$2" "$p"
        cp "$work/many.ttm" "$many/tavoterm.ttm" ;;
    cutecom) start cutecom "$work/first" /dev/null cutecom ;;
    esac
}
declare -A times
for turn in $(seq 0 "$turns"); do
    # Each turn another order, so no client always follows the same one.
    order=("${clients[@]}")
    if ((turn % 2)); then
        order=()
        for ((i = ${#clients[@]} - 1; i >= 0; --i)); do order+=("${clients[i]}"); done
    fi
    for c in "${order[@]}"; do
        t=$(run_client "$c" "$turn")
        [[ -n $t ]] || { echo "FAIL: $c gave no time: $(cat "$work/$c.err")" >&2; exit 1; }
        echo "turn $turn $c ${t} ms" >&2
        ((turn == 0)) || times[$c]+="$t "
    done
done

stats() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {printf "%.1f %.1f %.1f", a[1], a[int((NR+1)/2)], a[NR]}'; }
read -r cmin cmed cmax <<<"$(stats <<<"${times[cutecom]}")"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $turns turns each (after one not counted)"
echo
echo "| Start | fastest | median | slowest | QMX / CuteCom (median) | QMX / CuteCom (fastest) | goal |"
echo "|---|---|---|---|---|---|---|"
printf '| CuteCom %s | %.0f ms | %.0f ms | %.0f ms | | | |\n' "$(dpkg-query -W -f '${Version}' cutecom 2>/dev/null)" "$cmin" "$cmed" "$cmax"
shown=(qmx qmx_many)
[[ -n $other ]] && shown+=(other other_many)
for c in "${shown[@]}"; do
    read -r min med max <<<"$(stats <<<"${times[$c]}")"
    label="qmxterm, first start (1 edit window, 1 terminal)"; goal="<= 1.0"
    [[ $c == *many ]] && { label="qmxterm, 10 edit windows and 9 terminals to reopen"; goal="<= 1.1"; }
    [[ $c == other* ]] && { label="$label, $other"; goal=; }
    printf '| %s | %.0f ms | %.0f ms | %.0f ms | %.2f | %.2f | %s |\n' "$label" "$min" "$med" "$max" \
        "$(echo "$med / $cmed" | bc -l)" "$(echo "$min / $cmin" | bc -l)" "$goal"
done
for c in "${shown[@]}"; do
    echo
    echo "Start-up trace of qmxterm ($c, last turn; ms since main()):"
    sed 's/^/    /' "$work/trace.$c.$turns"
done
