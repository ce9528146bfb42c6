# Sourced by the GUI tests of the Windows build: a virtual X display of their
# own (Xvfb), and the Wine prefix WINDOWS_BUILD/wine-gui with Chinese fonts
# and frames that Wine draws itself. Defines wait_for_file, the pids array
# (stopped on exit, with the prefix's wineserver) and the temporary folder
# $work. Expects $root (the source tree) and $build (the Windows build).

# A prefix of its own, so that stopping its wineserver stops nothing else.
export WINEPREFIX=${BRENVIK_GUI_WINEPREFIX:-$build/wine-gui}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
pids=()
cleanup() {
  wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for the file $1 to exist (with -s: to
# have content).
wait_for_file() {
  local content=0 i
  if [ "$1" = -s ]; then content=1; shift; fi
  for ((i = 0; i < $2; i++)); do
    if [ "$content" -eq 1 ]; then [ -s "$1" ] && return 0; else [ -e "$1" ] && return 0; fi
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_for_file -s "$work/display" 100 || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

[ -f "$WINEPREFIX/system.reg" ] || wineboot --init
wine regedit /S "$root/scripts/wine/chinese-fonts.reg"
wine regedit /S "$root/tests/app/windows/wine-own-frames.reg"
