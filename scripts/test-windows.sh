#!/usr/bin/env bash
# Builds the Windows form (scripts/build-windows.sh) and runs its tests under
# Wine through CTest, then the window's tests under Xvfb (smoke, keyboard,
# Open) and the installer's (install, upgrade, uninstall).
# The Wine prefix lives in build/windows/wineprefix: created once (about 20 s),
# then reused; one wineserver stays up for the whole run and is stopped at the end.
#   bash scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine makes windows (the window tests) only on an X display, and its server
# keeps the display it started with: one virtual display for the whole run.
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || bash scripts/install-deps.sh test
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

bash scripts/build-windows.sh
out=$PWD/build/windows

export WINEPREFIX=$out/wineprefix
export WINEDEBUG=-all
# No prompts for Wine's .NET and HTML engines; the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the Wine prefix"
  timeout 180 wineboot --init
fi
wineserver -p 2>/dev/null || true  # already up for this prefix is fine too
trap 'wineserver -k 2>/dev/null || true' EXIT
# The first Wine program of a run starts Wine's own services, which live on
# with the server and would inherit that program's output pipe: CTest would
# then wait for it to close until its time-out. Start them here, on /dev/null.
timeout 120 wine cmd /c exit </dev/null >/dev/null 2>&1 || true

echo "== tests under wine"
status=0
timeout 420 ctest --test-dir "$out" --output-on-failure -j "$(nproc)" --timeout 120 || status=$?

echo "== GUI smoke test under Xvfb + wine"
# Against the Linux service of the release build (scripts/test.sh builds it first).
shortd=$PWD/build/release/service/brenvik-shortd
if [ -x "$shortd" ]; then
  timeout 300 bash tests/app/windows/gui_smoke.sh "$out" "$shortd" || status=$?
else
  echo "GUI smoke test skipped: no $shortd (build the Linux release first)"
fi

echo "== keyboard and Open under Xvfb + wine"
timeout 300 bash tests/app/windows/gui_keyboard.sh "$out" || status=$?
timeout 300 bash tests/app/windows/gui_open.sh "$out" || status=$?

echo "== installer under wine: install, upgrade over an older version, uninstall"
timeout 300 bash tests/packaging/windows_installer.sh "$out" || status=$?

echo "== a publisher's build: --service-url"
timeout 900 bash tests/packaging/publisher_build.sh || status=$?
[ "$status" -eq 0 ] || { echo "== windows: tests failed" >&2; exit "$status"; }
echo "== windows: all passed"
