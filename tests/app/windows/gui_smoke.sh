#!/usr/bin/env bash
# GUI smoke test of the Windows build under Xvfb + Wine: brenvik-shorturl.exe
# against the real Linux brenvik-shortd on loopback, worked from outside by
# gui_driver.exe (frame, controls, typing, 生成, the message box, OK, close);
# then the short address must redirect to the long one. A screenshot taken
# while the message box is up goes to WINDOWS_BUILD/gui-smoke/ for a person.
#   bash tests/app/windows/gui_smoke.sh [WINDOWS_BUILD [SHORTD]]
# Defaults: build/windows and build/release/service/brenvik-shortd.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
shortd=${2:-$root/build/release/service/brenvik-shortd}
exe=$(find "$build/app" -name brenvik-shorturl.exe -type f | head -n 1)
driver=$(find "$build/tests" -name gui_driver.exe -type f | head -n 1)
for needed in "$exe" "$driver" "$shortd"; do
  if [ -z "$needed" ] || [ ! -x "$needed" ]; then
    echo "gui_smoke: missing ${needed:-an executable}" >&2
    exit 2
  fi
done
out=$build/gui-smoke
mkdir -p "$out"
source "$root/tests/app/windows/wine_gui_session.sh"

"$shortd" --listen 127.0.0.1:0 --db "$work/links.db" >"$work/shortd.out" 2>"$work/shortd.log" &
pids+=($!)
wait_for_file -s "$work/shortd.out" 100 || { echo "gui_smoke: the service did not start" >&2; exit 1; }
base=$(sed -n 's#^listening on \(http://127\.0\.0\.1:[0-9]*\).*#\1#p' "$work/shortd.out" | head -n 1)
[ -n "$base" ] || { echo "gui_smoke: no address from the service" >&2; exit 1; }
export BRENVIK_SERVICE_URL=$base/create.php

timeout 120 wine "$exe" &
pids+=($!)

long="https://example.com/gui/smoke?run=$$"
alias=smoke$$
pause=$work/pause
timeout 120 wine "$driver" "$long" "$alias" "$(winepath -w "$pause")" >"$work/driver.out" 2>&1 &
driverPid=$!
if wait_for_file "$pause.ready" 600; then
  sleep 1  # the box is up; let both windows finish painting
  import -window root "$out/brenvik-shorturl-wine.png"
  echo "gui_smoke: screenshot $out/brenvik-shorturl-wine.png"
fi
touch "$pause"
status=0
wait "$driverPid" || status=$?
cat "$work/driver.out"
[ "$status" -eq 0 ] || { echo "gui_smoke: the driver failed ($status)" >&2; exit 1; }

message=$(sed -n 's/^message: //p' "$work/driver.out" | tr -d '\r')
result=$(sed -n 's/^result: //p' "$work/driver.out" | tr -d '\r')
[ "$result" = "$base/$alias" ] || { echo "gui_smoke: 编辑框3 holds '$result', not $base/$alias" >&2; exit 1; }
[ -n "$message" ] || { echo "gui_smoke: the service's message was not shown" >&2; exit 1; }
seen=$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "$result")
[ "$seen" = "302 $long" ] || { echo "gui_smoke: $result gives '$seen', not a redirect to $long" >&2; exit 1; }
echo "gui_smoke: passed ($result -> $long, message: $message)"
