#!/bin/sh
# brenvik-shorten.exe under Wine, pointed at a loopback port where nothing
# listens: it must exit with 1 and say, in Chinese, that the service cannot be
# reached (the platform's HTTP object reports the refused connection).
#   windows_unreachable.sh WINE-RUN EXE
# stderr goes to a file, not a pipe: Wine services that the program may start
# would hold a pipe open after it has exited.
set -u
err_file=$(mktemp)
trap 'rm -f "$err_file"' EXIT
BRENVIK_SERVICE_URL=http://127.0.0.1:9/create.php "$1" "$2" https://example.com/x \
  >/dev/null 2>"$err_file" </dev/null
status=$?
cat "$err_file"
[ "$status" -eq 1 ] || { echo "exit status $status, not 1" >&2; exit 1; }
grep -q '无法连接短网址服务' "$err_file" || { echo "no reason given" >&2; exit 1; }
