#!/usr/bin/env bash
# Builds the Debian packages brenvik-shorturl (the desktop tool, brenvik-shorten)
# and brenvik-shortd (the service, its systemd unit, options and manual page) into
# build/packages/, from the release build (made when missing).
#   bash scripts/package.sh [--service-url URL] [BUILD_DIR]
# --service-url makes URL (http or https, with a path) the service the tool
# posts to; without it, the loopback service is the default.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/service-url-option.sh
service_url_option "package" "$@"
build=${remaining_args[0]:-build/release}
out=build/packages

bash scripts/install-deps.sh build package

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRENVIK_BUILD_TESTS=OFF -DBRENVIK_BUILD_BENCHMARKS=OFF "${service_url_args[@]}"
else
  cmake -S . -B "$build" "${service_url_args[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target brenvik-shorturl brenvik-shorten brenvik-shortd \
      brenvik_shortd_manual brenvik_package_changelog

rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
