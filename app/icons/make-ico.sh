#!/usr/bin/env bash
# Draws the program icon for Windows from the SVG: brenvik-shorturl.ico with the
# sizes the shell asks for. Run it again when the SVG changes and commit both.
#   bash app/icons/make-ico.sh
set -euo pipefail
cd "$(dirname "$0")"
bash ../../scripts/install-deps.sh icons >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 20 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" brenvik-shorturl.svg
  pngs+=("$work/$size.png")
done
/usr/bin/convert "${pngs[@]}" brenvik-shorturl.ico
echo "make-ico: $(identify brenvik-shorturl.ico | wc -l) sizes in app/icons/brenvik-shorturl.ico"
