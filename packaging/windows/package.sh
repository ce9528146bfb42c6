#!/usr/bin/env bash
# Packs the Windows executables: build/windows/brenvik-shorturl-setup.exe (the
# per-user NSIS installer) and build/windows/brenvik-shorturl-windows.zip.
#   bash packaging/windows/package.sh OUT_DIR EXECUTABLE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || { echo "package: no executables to pack" >&2; exit 2; }
echo "package: zip and installer not built yet" >&2
