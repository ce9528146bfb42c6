#!/usr/bin/env bash
# The Qt window under a real window manager: Xvfb + openbox. Once framed, the
# window's outer size is 422 x 175, centered on the screen, and the manager
# offers neither minimize nor maximize; the window takes the focus. Then
# 生成 is clicked (the service is unreachable): the message box, too, offers
# close alone, so its caption "信息：" has room.
#   bash tests/app/openbox_frame.sh path/to/brenvik-shorturl
set -euo pipefail
tool=$1
[ -x "$tool" ] || { echo "openbox_frame: no executable at $tool" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for command $1 to print something; prints it.
wait_for() {
  local i out
  for ((i = 0; i < $2; i++)); do
    out=$(eval "$1" 2>/dev/null || true)
    [ -n "$out" ] && { echo "$out"; return 0; }
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for "head -n 1 '$work/display'" 100 >/dev/null || { echo "openbox_frame: no Xvfb" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wait_for "xprop -root _NET_SUPPORTING_WM_CHECK | grep -o '0x[0-9a-f]*'" 100 >/dev/null ||
  { echo "openbox_frame: openbox did not start" >&2; exit 1; }

# The service address points nowhere: nothing is pressed.
QT_QPA_PLATFORM=xcb BRENVIK_SERVICE_URL=http://127.0.0.1:9/create.php "$tool" >/dev/null 2>&1 &
pids+=($!)
window=$(wait_for "xwininfo -root -tree | awk '/\"Brenvik/ { print \$1; exit }'" 100) ||
  { echo "openbox_frame: the window did not appear" >&2; exit 1; }
wait_for "xprop -id $window _NET_FRAME_EXTENTS | grep -o '= .*'" 50 >/dev/null ||
  { echo "openbox_frame: openbox did not frame the window" >&2; exit 1; }

failures=0
expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1 ($3)"; else echo "FAILED: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
frame=$(xwininfo -id "$window" -children | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
outer() { xwininfo -id "$frame" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h "+" x "+" y}'; }
# The client is resized once the frame is known: give it up to 6 s.
wait_for "outer | grep -x '422x175+301+296'" 60 >/dev/null || true
expect "outer size and centered place on 1024x768" "422x175+301+296" "$(outer)"
actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
expect "no minimize offered" "" "$(echo "$actions" | grep -o '_NET_WM_ACTION_MINIMIZE' || true)"
expect "no maximize offered" "" "$(echo "$actions" | grep -o '_NET_WM_ACTION_MAXIMIZE[A-Z_]*' | head -n 1 || true)"
expect "close offered" "_NET_WM_ACTION_CLOSE" "$(echo "$actions" | grep -o '_NET_WM_ACTION_CLOSE' || true)"
expect "move offered" "_NET_WM_ACTION_MOVE" "$(echo "$actions" | grep -o '_NET_WM_ACTION_MOVE' || true)"
active() { xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*'; }
wait_for "active | grep -x $window" 50 >/dev/null || true
expect "the window is active" "$window" "$(active)"

# 按钮2 (生成) is at 328,41, 80 x 24, in the client area.
xdotool mousemove --window "$window" 368 53 click 1
box=$(wait_for "xdotool search --name '^信息：\$' | head -n 1" 100) ||
  { echo "FAILED: no message box after 生成"; exit 1; }
wait_for "xprop -id $box _NET_WM_ALLOWED_ACTIONS | grep -o CLOSE" 50 >/dev/null || true
actions=$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS)
expect "the message box offers no minimize" "" "$(echo "$actions" | grep -o '_NET_WM_ACTION_MINIMIZE' || true)"
expect "the message box offers no maximize" "" "$(echo "$actions" | grep -o '_NET_WM_ACTION_MAXIMIZE[A-Z_]*' | head -n 1 || true)"
expect "the message box offers close" "_NET_WM_ACTION_CLOSE" "$(echo "$actions" | grep -o '_NET_WM_ACTION_CLOSE' || true)"
[ "$failures" -eq 0 ]
