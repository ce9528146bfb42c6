#!/usr/bin/env bash
# What 打开 hands the shell in the Windows build, under Xvfb + Wine:
# open_recorder.exe is registered in the test prefix as the opener of http
# and https addresses and as calc's App Path, and open_driver.exe presses 打开
# with web addresses, program names, a program's path, a file address, a
# share and an option in 编辑框3; only the web addresses may reach it.
#   bash tests/app/windows/gui_open.sh [WINDOWS_BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
exe=$(find "$build/app" -name brenvik-shorturl.exe -type f | head -n 1)
driver=$(find "$build/tests" -name open_driver.exe -type f | head -n 1)
recorder_built=$(find "$build/tests" -name open_recorder.exe -type f | head -n 1)
for needed in "$exe" "$driver" "$recorder_built"; do
  if [ -z "$needed" ] || [ ! -x "$needed" ]; then
    echo "gui_open: missing ${needed:-an executable}" >&2
    exit 2
  fi
done
source "$root/tests/app/windows/wine_gui_session.sh"

# The recorder keeps its record beside itself, in this run's folder.
cp "$recorder_built" "$work/open_recorder.exe"
recorder=$(winepath -w "$work/open_recorder.exe")
for scheme in http https; do
  wine reg add "HKCU\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /d "\"$recorder\" \"%1\"" /f >/dev/null
  wine reg add "HKLM\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /d "\"$recorder\" \"%1\"" /f >/dev/null
done
for name in calc calc.exe; do
  wine reg add "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\$name" /ve /d "$recorder" /f >/dev/null
done

export BRENVIK_SERVICE_URL=http://127.0.0.1:9/create.php
timeout 180 wine "$driver" "$(winepath -w "$exe")" "$recorder"
