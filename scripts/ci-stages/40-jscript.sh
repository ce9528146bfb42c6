#!/usr/bin/env bash
# The JSON library script and the texts JsonObject sends, on Wine's JScript:
# installs Wine when missing and runs the json_jscript_check test of the
# release build (configured again, so that the test exists once Wine does).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh jscript
[ -f build/release/CMakeCache.txt ] || { echo "jscript-check: build/release is missing (scripts/test.sh makes it)" >&2; exit 1; }
cmake -S . -B build/release >/dev/null
cmake --build build/release --target json_object_test
ctest --test-dir build/release -R '^json_jscript_check$' --output-on-failure --no-tests=error
