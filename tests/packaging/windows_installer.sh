#!/usr/bin/env bash
# The Windows installer under Wine, silently: an older version (the same
# files, made with VERSION 0.9.0) goes into a folder of its own; the built
# installer, given no folder, must install over it there and register its
# version and publisher under Apps & features; the uninstaller must then
# leave no file, shortcut or registry key behind.
#   bash tests/packaging/windows_installer.sh [WINDOWS_BUILD]
# Uses the Wine prefix in $WINEPREFIX (default WINDOWS_BUILD/wineprefix).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
installer=$build/brenvik-shorturl-setup.exe
[ -f "$installer" ] && [ -f "$build/product.nsh" ] || { echo "windows_installer: build first" >&2; exit 2; }
version=$(sed -n 's/^ *!define VERSION "\(.*\)"/\1/p' "$build/product.nsh")
publisher=$(sed -n 's/^!define PUBLISHER "\(.*\)"/\1/p' "$build/product.nsh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\BrenvikShortUrl'
value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"; }
uninstall_keys() { wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -ci brenvik || true; }
start_menu() { find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Brenvik ShortURL*' 2>/dev/null | sort; }
folder="C:\\brenvik-install-check"
dir="$WINEPREFIX/drive_c/brenvik-install-check"
rm -rf "$dir"

makensis -V1 -DBUILD_DIR="$build" -DOUT_FILE="$work/setup-0.9.0.exe" -DWITH_WINDOW -DVERSION=0.9.0 \
  "$root/packaging/windows/installer.nsi"
timeout 60 wine "$work/setup-0.9.0.exe" /S "/D=$folder"
expect "the older version is registered" "0.9.0" "$(value DisplayVersion)"

timeout 60 wine "$installer" /S
expect "the upgrade stays in the older version's folder" "$folder" "$(value InstallLocation)"
for f in brenvik-shorturl.exe brenvik-shorten.exe uninstall.exe; do
  expect "$f is installed" yes "$([ -f "$dir/$f" ] && echo yes || echo no)"
  if [ "$f" != uninstall.exe ]; then
    expect "$f is the new one" yes "$(cmp -s "$dir/$f" "$build/$f" && echo yes || echo no)"
  fi
done
expect "Apps & features shows the new version" "$version" "$(value DisplayVersion)"
expect "Apps & features shows the publisher" "$publisher" "$(value Publisher)"
expect "one entry under Apps & features" 1 "$(uninstall_keys)"
expect "two shortcuts in the Start menu folder" 2 "$(start_menu | grep -c '\.lnk$' || true)"

# Run as users run it: it copies itself away and returns at once, so wait
# (up to 30 s) for it to finish.
timeout 60 wine "$dir/uninstall.exe" /S
for ((i = 0; i < 300; i++)); do
  [ ! -e "$dir" ] && [ "$(uninstall_keys)" = 0 ] && [ -z "$(start_menu)" ] && break
  sleep 0.1
done
expect "the uninstaller removes the program folder" no "$([ -e "$dir" ] && echo yes || echo no)"
expect "the uninstaller removes the Start menu folder" "" "$(start_menu)"
expect "the uninstaller removes the registry key" 0 "$(uninstall_keys)"
rm -rf "$dir"
[ "$failures" -eq 0 ] && echo "windows_installer: passed"
