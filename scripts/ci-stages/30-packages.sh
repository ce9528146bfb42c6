#!/usr/bin/env bash
# The Debian packages: build them from the release build, check them with lintian
# and the unit's sandbox rating, install them, run the installed service by hand on
# a loopback port (CI has no running systemd), shorten one address with the
# installed client, and remove the packages again.
set -euo pipefail
cd "$(dirname "$0")/../.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The release build scripts/test.sh has just made; BRENVIK_PACKAGE_BUILD points elsewhere.
bash scripts/package.sh "${BRENVIK_PACKAGE_BUILD:-build/release}"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 build/packages/*.deb

echo "== the unit's sandbox"
unit=service/packaging/brenvik-shortd.service
systemd-analyze security --offline=true --no-pager "$unit" | tail -n 1
# The exposure runs from 0 to 10; --threshold takes it times ten.
systemd-analyze security --offline=true --threshold=25 --no-pager "$unit" >/dev/null

echo "== install, run, remove"
work=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  $sudo apt-get purge -y -q brenvik-shortd brenvik-shorturl >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -q --no-install-recommends ./build/packages/*.deb >/dev/null
test -f /lib/systemd/system/brenvik-shortd.service
test -f /etc/default/brenvik-shortd
test -f /usr/share/man/man8/brenvik-shortd.8.gz

/usr/bin/brenvik-shortd --listen 127.0.0.1:0 --db "$work/links.db" >"$work/out" 2>"$work/log" &
pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/out" 2>/dev/null && break
  sleep 0.1
done
base=$(sed -n 's/^listening on //p' "$work/out")
[ -n "$base" ] || { cat "$work/log"; echo "the installed service did not start" >&2; exit 1; }

short=$(BRENVIK_SERVICE_URL="$base/create.php" timeout 20 /usr/bin/brenvik-shorten \
          https://example.com/installed-package)
echo "shortened to $short"
location=$(curl -s -o /dev/null -w '%{redirect_url}' --max-time 10 "$short")
[ "$location" = "https://example.com/installed-package" ] || {
  echo "the short address led to '$location'" >&2
  exit 1
}

kill -TERM "$pid"
wait "$pid"
pid=""
$sudo apt-get purge -y -q brenvik-shortd brenvik-shorturl >/dev/null
if dpkg-query -W -f='${Status}' brenvik-shortd 2>/dev/null | grep -q 'install ok'; then
  echo "brenvik-shortd is still installed after the purge" >&2
  exit 1
fi
echo "packages built, checked, installed, run and removed"
