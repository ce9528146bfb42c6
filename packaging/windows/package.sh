#!/usr/bin/env bash
# Packs the Windows executables found in OUT_DIR: OUT_DIR/brenvik-shorturl-setup.exe
# (the per-user NSIS installer) and OUT_DIR/brenvik-shorturl-windows.zip.
#   bash packaging/windows/package.sh OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$1" && pwd)

[ -f "$out/brenvik-shorten.exe" ] || { echo "package: $out/brenvik-shorten.exe is missing" >&2; exit 1; }
files=(brenvik-shorten.exe)
defines=()
if [ -f "$out/brenvik-shorturl.exe" ]; then
  files=(brenvik-shorturl.exe "${files[@]}")
  defines+=(-DWITH_WINDOW)
else
  echo "package: no brenvik-shorturl.exe yet; the installer and zip carry brenvik-shorten.exe alone" >&2
fi

rm -f "$out/brenvik-shorturl-windows.zip"
(cd "$out" && zip -q -X brenvik-shorturl-windows.zip "${files[@]}")
makensis -V2 -DBUILD_DIR="$out" -DOUT_FILE="$out/brenvik-shorturl-setup.exe" "${defines[@]}" \
  "$here/installer.nsi"
echo "package: $out/brenvik-shorturl-setup.exe and $out/brenvik-shorturl-windows.zip (${files[*]})"
