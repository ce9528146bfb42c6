#!/usr/bin/env bash
# The keyboard of the Windows build under Xvfb + Wine: keyboard_driver.exe
# starts brenvik-shorturl.exe and presses real keys into it (Tab and
# Shift+Tab from every focusable control, Esc and Enter in every edit box,
# Alt+F4 last).
#   bash tests/app/windows/gui_keyboard.sh [WINDOWS_BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
exe=$(find "$build/app" -name brenvik-shorturl.exe -type f | head -n 1)
driver=$(find "$build/tests" -name keyboard_driver.exe -type f | head -n 1)
for needed in "$exe" "$driver"; do
  if [ -z "$needed" ] || [ ! -x "$needed" ]; then
    echo "gui_keyboard: missing ${needed:-an executable}" >&2
    exit 2
  fi
done
source "$root/tests/app/windows/wine_gui_session.sh"

# Should a key press 生成 after all, the request fails at once.
export BRENVIK_SERVICE_URL=http://127.0.0.1:9/create.php
timeout 120 wine "$driver" "$(winepath -w "$exe")"
