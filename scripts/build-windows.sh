#!/usr/bin/env bash
# Builds the Windows form of the tool on Debian: 32-bit executables from the
# mingw-w64 cross compilers in build/windows/, checked to import system DLLs
# only, then the per-user NSIS installer and a zip of the executables.
#   bash scripts/build-windows.sh [--service-url URL]
# --service-url makes URL (http or https, with a path) the service the tool
# posts to; without it, the loopback service is the default.
# BRENVIK_WERROR=ON turns compiler warnings into errors (CI sets it);
# BRENVIK_JOBS limits the parallel compile jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/service-url-option.sh
service_url_option "build-windows" "$@"
[ "${#remaining_args[@]}" -eq 0 ] || { echo "usage: scripts/build-windows.sh [--service-url URL]" >&2; exit 2; }

bash scripts/install-deps.sh windows

out=build/windows
jobs=${BRENVIK_JOBS:-$(nproc)}
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake \
      -DCMAKE_BUILD_TYPE=Release -DBRENVIK_WERROR="${BRENVIK_WERROR:-OFF}" "${service_url_args[@]}"
cmake --build "$out" -j "$jobs"

# The executables of the product, as far as they exist in this tree.
executables=()
for name in brenvik-shorturl.exe brenvik-shorten.exe; do
  found=$(find "$out/app" -name "$name" -type f 2>/dev/null | head -n 1)
  if [ -n "$found" ]; then
    cp "$found" "$out/$name"
    executables+=("$name")
  else
    echo "build-windows: $name is not part of this tree yet; packaging without it" >&2
  fi
done

# Every import must be a DLL that ships with Windows, and each executable small.
allowed='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|comctl32|advapi32|msvcrt|ws2_32|uuid|comdlg32|shlwapi|uxtheme)\.dll$'
for name in "${executables[@]}"; do
  imports=$(i686-w64-mingw32-objdump -p "$out/$name" | sed -n 's/^\s*DLL Name: //p')
  bad=$(echo "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$allowed" || true)
  if [ -n "$bad" ]; then
    echo "build-windows: $name imports DLLs that are not Windows' own: $bad" >&2
    exit 1
  fi
  size=$(stat -c %s "$out/$name")
  if [ "$size" -ge $((3 * 1024 * 1024)) ]; then
    echo "build-windows: $name is $size bytes, over 3 MB" >&2
    exit 1
  fi
  echo "build-windows: $name, $size bytes, imports $(echo $imports | tr 'A-Z' 'a-z')"
done

bash packaging/windows/package.sh "$out"
