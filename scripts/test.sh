#!/usr/bin/env bash
# Installs what the project needs, then builds and runs every test: a release
# build, a debug build under AddressSanitizer and UndefinedBehaviorSanitizer,
# and (unless --no-windows) the Windows build under Wine. Among the tests is a
# screenshot of the window under Xvfb: build/release/tests/app/brenvik-shorturl.png.
#   bash scripts/test.sh [--no-windows]
# BRENVIK_WERROR=ON turns compiler warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
for arg in "$@"; do
  case "$arg" in
    --no-windows) windows=0 ;;
    *) echo "usage: scripts/test.sh [--no-windows]" >&2; exit 2 ;;
  esac
done
werror=${BRENVIK_WERROR:-OFF}

bash scripts/install-deps.sh build test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# A test that failed is run once more, alone, and fails the run only if it fails again.
# Note: this is for the few tests with time limits under load (a locked PostgreSQL
# table must not hold /healthz for 2 s), which a busy 2-core machine can miss once.
rerun_failed() {
  echo "== running the failed tests again, alone: $1"
  ctest --test-dir "$1" --rerun-failed --output-on-failure
}

echo "== release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_WERROR="$werror"
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" || rerun_failed build/release

echo "== sanitizer build"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRENVIK_WERROR="$werror" \
      -DBRENVIK_SANITIZE=ON -DBRENVIK_BUILD_BENCHMARKS=OFF
cmake --build build/sanitize -j "$jobs"
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" || rerun_failed build/sanitize
)

if [ "$windows" -eq 1 ] && [ -f scripts/test-windows.sh ]; then
  echo "== windows build under wine"
  bash scripts/test-windows.sh
fi
