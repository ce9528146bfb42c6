#!/usr/bin/env bash
# Puts the Debian packages of the named groups on this machine (default: build
# and test). Each group is a list in scripts/packages/GROUP.list. Safe to run
# again: it only calls apt-get when something is missing.
#   bash scripts/install-deps.sh build test bench
set -euo pipefail
cd "$(dirname "$0")/.."

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build test)

packages=()
for group in "${groups[@]}"; do
  list="scripts/packages/$group.list"
  [ -f "$list" ] || { echo "install-deps: no package group '$group'" >&2; exit 2; }
  while read -r name _; do
    case "$name" in ""|\#*) continue ;; esac
    packages+=("$name")
  done < "$list"
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages of ${groups[*]} present"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# 32-bit packages (Wine's) need the i386 architecture first.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi

# Packages with a daemon (nginx-light for the benchmark) must not start it: the
# project only needs their binaries. policy-rc.d tells invoke-rc.d to leave
# every service alone while we install.
policy=/usr/sbin/policy-rc.d
ownPolicy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  ownPolicy=1
fi
trap '[ "$ownPolicy" -eq 1 ] && $sudo rm -f "$policy"' EXIT

echo "install-deps: installing ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=1200 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends "${missing[@]}"

# Nor should such a daemon start at the next boot: for each package installed
# here only for its binary, the service its package enables is disabled again
# (both the systemd unit and the init script links).
declare -A daemonOf=([nginx-light]=nginx)
for p in "${missing[@]}"; do
  service=${daemonOf[$p]:-}
  [ -n "$service" ] || continue
  if [ -f "/lib/systemd/system/$service.service" ] && command -v deb-systemd-helper >/dev/null; then
    $sudo deb-systemd-helper disable "$service.service" >/dev/null 2>&1 || true
  fi
  if [ -x "/etc/init.d/$service" ] && command -v update-rc.d >/dev/null; then
    $sudo update-rc.d "$service" disable >/dev/null 2>&1 || true
  fi
  echo "install-deps: $service installed for its binary only; not started, not enabled at boot"
done
