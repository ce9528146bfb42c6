# Sourced by the service benchmarks: a free port, and brenvik-shortd started and
# stopped around the load runs. The sourcing script sets `shortd` (the binary),
# `work` (its folder) and `benchName` (for messages).

FreePort() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# StartShortd DATABASE: starts brenvik-shortd on a port of the system's choosing;
# sets shortdPid and base. Its request log goes to $work/shortd.log.
StartShortd() {
  : > "$work/shortd.out"
  # wrk's connections all come from 127.0.0.1: lift the per-address limit above them.
  # The database was made by the benchmark itself: reading it whole for damage first
  # would only add seconds (ten million links) to every start.
  "$shortd" --listen 127.0.0.1:0 --db "$1" --connections-per-address 1000 \
    --skip-integrity-check >"$work/shortd.out" 2>>"$work/shortd.log" &
  shortdPid=$!
  for _ in $(seq 200); do
    grep -q '^listening on ' "$work/shortd.out" && break
    sleep 0.05
  done
  base=$(sed -n 's/^listening on //p' "$work/shortd.out")
  [ -n "$base" ] || { echo "$benchName: brenvik-shortd did not start" >&2; tail "$work/shortd.log" >&2; exit 1; }
}

# StopShortd [SIGNAL]: stops it with SIGTERM, or the signal given (-KILL).
StopShortd() {
  kill "${1:--TERM}" "$shortdPid" 2>/dev/null || true
  wait "$shortdPid" 2>/dev/null || true
  shortdPid=""
}
