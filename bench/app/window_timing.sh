#!/usr/bin/env bash
# The window of both builds side by side, in one run under one Xvfb display:
# the Windows build under Wine with a warm wineserver (window_timing.exe: from
# process start to the window shown, and one 生成 press against brenvik-shortd
# on loopback until the message box is up), then the Linux build on xcb
# (app_benchmarks: start to window shown, one Generate press). No targets:
# Wine is not Windows.
#   bash bench/app/window_timing.sh [WINDOWS_BUILD [LINUX_BUILD [RUNS]]]
# Needs WINDOWS_BUILD (default build/windows) configured with
# -DBRENVIK_BUILD_BENCHMARKS=ON and LINUX_BUILD (default build/release) with
# its benchmarks and brenvik-shortd built.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
windows=$(cd "${1:-$root/build/windows}" && pwd)
linux=$(cd "${2:-$root/build/release}" && pwd)
runs=${3:-10}
exe=$(find "$windows/app" -name brenvik-shorturl.exe -type f | head -n 1)
timing=$(find "$windows/bench" -name window_timing.exe -type f | head -n 1)
shortd=$linux/service/brenvik-shortd
linuxBench=$linux/bench/app/app_benchmarks
for needed in "$exe" "$timing" "$shortd" "$linuxBench"; do
  if [ -z "$needed" ] || [ ! -x "$needed" ]; then
    echo "window_timing: missing ${needed:-an executable}" >&2
    exit 2
  fi
done

export WINEPREFIX=${BRENVIK_GUI_WINEPREFIX:-$windows/wine-gui}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

"$shortd" --listen 127.0.0.1:0 --db "$work/links.db" >"$work/shortd.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/shortd.out" ] && break; sleep 0.1; done
base=$(sed -n 's#^listening on \(http://127\.0\.0\.1:[0-9]*\).*#\1#p' "$work/shortd.out" | head -n 1)
[ -n "$base" ] || { echo "window_timing: the service did not start" >&2; exit 1; }
export BRENVIK_SERVICE_URL=$base/create.php

[ -f "$WINEPREFIX/system.reg" ] || timeout 180 wineboot --init
wine regedit /S "$root/scripts/wine/chinese-fonts.reg"
wineserver -p 2>/dev/null || true  # already up for this prefix is fine too
exeWin=$(winepath -w "$exe")
echo "== Windows build under Wine $(wine --version) (a warm-up run first, not counted)"
timeout 120 wine "$timing" "$exeWin" 1 "https://example.com/bench/window" bench >/dev/null || true
timeout 600 wine "$timing" "$exeWin" "$runs" "https://example.com/bench/window" bench

echo "== Linux build on xcb"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
QT_QPA_PLATFORM=xcb timeout 600 "$linuxBench" \
  --benchmark_filter='BM_StartToWindowShown|BM_GeneratePress'
