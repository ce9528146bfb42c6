#!/usr/bin/env bash
# Runs the library script and the texts JsonObject sends on Wine's JScript, an
# ECMAScript 3 engine like the platform's: jscript_checks.js, then a replay of
# every text the JsonObject tests gave the JScript-like engine, each answer
# compared with Duktape's.
#   tests/json/jscript_check.sh JSON_TEST_BINARY LIBRARY_SCRIPT_TEXT WORK_DIR
# The Wine prefix lives in WORK_DIR/wineprefix and is made on the first run.
# Exits 77 (skipped) when Wine is not installed.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 JSON_TEST_BINARY LIBRARY_SCRIPT_TEXT WORK_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
test_binary=$1
library=$2
work=$3

command -v wine >/dev/null || { echo "jscript check: wine is not installed, skipped"; exit 77; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=

stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "jscript check: making the Wine prefix"
  timeout 180 wineboot --init >/dev/null 2>&1
  wineserver -w
fi

transcript="$work/transcript.js"
rm -f "$transcript"
BRENVIK_SCRIPT_TRANSCRIPT="$transcript" timeout 120 "$test_binary" \
  --gtest_filter='JsonObject*' --gtest_brief=1 >"$work/json_object_test.log" 2>&1 ||
  { cat "$work/json_object_test.log"; echo "jscript check: the JsonObject tests failed" >&2; exit 1; }
[ -s "$transcript" ] || { echo "jscript check: no texts were recorded" >&2; exit 1; }

script="$work/check.js"
{
  cat "$library"
  printf '\r\n'
  cat "$here/jscript_checks.js"
  printf 'var transcript = [];\r\n'
  cat "$transcript"
  cat "$here/jscript_replay.js"
} >"$script"

cd "$work"
status=0
timeout 120 wine cscript check.js >"$work/cscript.log" 2>&1 || status=$?
tr -d '\r' <"$work/cscript.log"
# cscript ends with 0 also when it could not run the script at all.
grep -q '^jscript check: [0-9]* checks, 0 failed' "$work/cscript.log" || status=1
exit "$status"
