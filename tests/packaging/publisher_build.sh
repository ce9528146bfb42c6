#!/usr/bin/env bash
# A publisher's build of the Windows form: scripts/build-windows.sh with
# --service-url http://sho.rt.example/create.php must give executables, a zip
# and an installer that hold that address, and brenvik-shorten.exe, run with
# no BRENVIK_SERVICE_URL, must post there. The request goes through a
# recording HTTP proxy on loopback (http_proxy, which Wine's HTTP stack
# honors), so no name needs resolving. The default build is made again at
# the end.
#   bash tests/packaging/publisher_build.sh
# Uses the Wine prefix in $WINEPREFIX (default build/windows/wineprefix).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build/windows
export WINEPREFIX=${WINEPREFIX:-$out/wineprefix} WINEDEBUG=-all
url=http://sho.rt.example/create.php
default=http://127.0.0.1:8731/create.php
work=$(mktemp -d)
proxy=
cleanup() {
  [ -z "$proxy" ] || kill "$proxy" 2>/dev/null || true
  echo "== publisher build: the default build again"
  bash scripts/build-windows.sh >"$work/default.log" 2>&1 || { cat "$work/default.log"; exit 1; }
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
holds() { grep -aqF "$1" "$2" && echo yes || echo no; }

touch "$work/before-build"
bash scripts/build-windows.sh --service-url "$url" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; echo "FAILED: the publisher's build"; exit 1; }
for exe in brenvik-shorturl.exe brenvik-shorten.exe; do
  expect "$exe holds the publisher's address" yes "$(holds "$url" "$out/$exe")"
  expect "$exe no longer holds the loopback default" no "$(holds "$default" "$out/$exe")"
  unzip -p "$out/brenvik-shorturl-windows.zip" "$exe" >"$work/$exe"
  expect "the zip's $exe holds it" yes "$(holds "$url" "$work/$exe")"
done
expect "the installer was made again" yes \
  "$([ "$out/brenvik-shorturl-setup.exe" -nt "$work/before-build" ] && echo yes || echo no)"

# The proxy records each request line and answers as the service would.
cat >"$work/proxy.py" <<'PY'
import http.server, json, sys
class Proxy(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(sys.argv[1], "a") as record:
            record.write(self.requestline + "\n")
        reply = json.dumps({"tinyurl": "http://sho.rt.example/p1", "message": "ok"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Proxy)
with open(sys.argv[2], "w") as port:
    port.write(str(server.server_address[1]))
server.serve_forever()
PY
python3 "$work/proxy.py" "$work/requests" "$work/port.tmp" &
proxy=$!
for ((i = 0; i < 100; i++)); do [ -s "$work/port.tmp" ] && break; sleep 0.1; done
port=$(cat "$work/port.tmp")
printed=$(env -u BRENVIK_SERVICE_URL http_proxy="http://127.0.0.1:$port" \
  timeout 60 wine "$out/brenvik-shorten.exe" https://example.com/publisher 2>/dev/null | tr -d '\r')
expect "brenvik-shorten.exe posts to the publisher's service" "POST http://sho.rt.example:80/create.php HTTP/1.1" \
  "$(head -n 1 "$work/requests" 2>/dev/null)"
expect "and prints its short address" "http://sho.rt.example/p1" "$printed"
[ "$failures" -eq 0 ] && echo "publisher_build: passed"
