#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh builds: lintian finds no
# errors, it holds what an installation needs, its metadata validates, and the
# program run from its unpacked files finds its keyword files there, writes
# nothing beside them and opens a terminal on the simulator that comes with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$(scripts/package.sh)
[[ -f $deb ]] || fail "no package built"
echo "package: $deb"

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^project(qmxterm VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $(dpkg-deb -f "$deb" Package) == qmxterm ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version $(dpkg-deb -f "$deb" Version), project $version"
[[ $(basename "$deb") == "qmxterm_${version}_$(dpkg --print-architecture).deb" ]] || fail "file name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
# Computed from the binaries: the libraries they link appear with versions.
for lib in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 libvterm0 libqt6webenginewidgets6; do
    grep -Eq "(^|, )$lib[a-z0-9]* \(>= " <<<"$depends" || fail "Depends lacks $lib: $depends"
done

lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$deb" || fail "lintian reports errors or warnings"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/qmxterm /usr/bin/qmx-devsim /usr/lib/qmxterm/modules/qmxterm-browser.so \
    /usr/share/qmxterm/TAVO_ALL.rw /usr/share/qmxterm/KORVEX_ALL.rw /usr/share/qmxterm/FERDANE_ALL.rw \
    /usr/share/qmxterm/MV_ALL.rw \
    /usr/share/applications/com.qmx.qmxterm.desktop /usr/share/metainfo/com.qmx.qmxterm.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/qmxterm.svg /usr/share/icons/hicolor/48x48/apps/qmxterm.png \
    /usr/share/icons/hicolor/256x256/apps/qmxterm.png \
    /usr/share/man/man1/qmxterm.1.gz /usr/share/man/man1/qmx-devsim.1.gz \
    /usr/share/doc/qmxterm/copyright /usr/share/doc/qmxterm/changelog.gz; do
    grep -qx "$f" "$work/contents" || fail "package lacks $f"
done
# The build tree's marker would make an installed program write beside itself.
! grep -q '/\.build-tree$' "$work/contents" || fail "package carries the build-tree marker"

inst=$work/root
dpkg -x "$deb" "$inst"
desktop-file-validate "$inst/usr/share/applications/com.qmx.qmxterm.desktop" || fail "desktop file"
appstreamcli validate --no-net "$inst/usr/share/metainfo/com.qmx.qmxterm.metainfo.xml" || fail "metainfo"
zcat "$inst/usr/share/man/man1/qmxterm.1.gz" | grep -q '^\.SH SYNOPSIS' || fail "manual page"

# The tutorials browser module takes the program's own functions from the
# installed program: each one it needs must be exported there.
nm -D --defined-only "$inst/usr/bin/qmxterm" | awk '{print $3}' | sort -u >"$work/exported"
nm -D --undefined-only "$inst/usr/lib/qmxterm/modules/qmxterm-browser.so" | awk '{print $2}' | grep -E '^_Z.*3qmx' | sort -u >"$work/needed"
unresolved=$(comm -23 "$work/needed" "$work/exported")
[[ -z $unresolved ]] || fail "the browser module needs what the program does not export: $unresolved"

# The simulator installed with the program, the demo's Korvex.
"$inst/usr/bin/qmx-devsim" --device korvex >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/sim.out ]] && break; sleep 0.1; done
pty=$(head -n1 "$work/sim.out")
[[ -e $pty ]] || fail "simulator gave no device: $(cat "$work/sim.err")"

home=$work/home
mkdir -p "$home"
printf '%s\r\n' '[Setup]' 'State=0' 'DocCt=1' 'CommCt=1' '' '[Pgm_1]' 'Name=Program' '' \
    '[Comm_1]' 'Port=1' 'Connected=-1' 'Settings=9600,N,8,1' '' '[Port Map]' "COM1=$pty" >"$home/check.ttm"
touch "$work/before"
(cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=offscreen QMX_STARTUP_TRACE=$work/trace \
    exec "$inst/usr/bin/qmxterm" check.ttm >"$work/qmx.out" 2>&1) &
qmx=$!
pids+=($qmx)
for _ in $(seq 600); do
    grep -q ' painted' "$work/trace" 2>/dev/null && grep -q ' terminal 1 connected' "$work/trace" && break
    kill -0 "$qmx" 2>/dev/null || break
    sleep 0.1
done
echo "start-up trace:"; cat "$work/trace" 2>/dev/null || true
grep -q ' painted' "$work/trace" || fail "the main window never painted: $(cat "$work/qmx.out")"
grep -q " terminal 1 connected $pty\$" "$work/trace" || fail "no terminal on the simulator"
grep -q " keywords $inst/usr/share/qmxterm/" "$work/trace" || fail "keyword files not read from the installation"
! grep -q ' keywords failed' "$work/trace" || fail "a keyword file failed"
kill "$qmx"
written=$(find "$inst" -newer "$work/before")
[[ -z $written ]] || fail "wrote into the installation: $written"
echo "package checks passed"
