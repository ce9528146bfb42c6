#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for SECONDS (default 30) from its seed corpus. A crash stops the
# run; the input that caused it is left in build/fuzz/findings/.
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

bash scripts/install-deps.sh build fuzz

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DBRENVIK_SANITIZE=ON -DBRENVIK_BUILD_FUZZERS=ON \
      -DBRENVIK_BUILD_TESTS=OFF -DBRENVIK_BUILD_BENCHMARKS=OFF -DBRENVIK_BUILD_WINDOW=OFF >/dev/null
# Only the fuzz targets and what they link: the rest of the tree has its own builds.
mapfile -t targets < <(cut -d= -f1 build/fuzz/fuzzers.txt | grep -v '^$')
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets configured" >&2; exit 1; }
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
findings=build/fuzz/findings
mkdir -p "$findings"
while IFS='=' read -r target corpus; do
  [ -n "$target" ] || continue
  binary=$(find build/fuzz/fuzz -type f -name "$target" -perm -u+x | head -n 1)
  [ -n "$binary" ] || { echo "fuzz: $target was not built" >&2; exit 1; }
  work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  # A dictionary of the input's tokens, where a target has one beside its corpus folder.
  options=()
  dict="$(dirname "$(dirname "$corpus")")/$target.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  echo "== fuzz $target for ${seconds}s"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$findings/$target-" -print_final_stats=1 "${options[@]}" \
            "$work" "$corpus" </dev/null 2>&1 | tail -n 12
done < build/fuzz/fuzzers.txt
