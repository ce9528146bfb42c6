#!/usr/bin/env bash
# Redirects at scale: brenvik-shortd over databases of growing size, beside nginx
# `return 302` under the same random paths, in one run.
#   for each size   links generated with a fixed seed (generate-links.py), loaded with
#                   `brenvik-shortd import` (time, database bytes per link); wrk picks a
#                   random link per request (random-aliases.lua) against the service,
#                   then against nginx; the service's resident memory after its run
#   smallest size   one hot alias against the service and against nginx
#   largest size    durable creates (wrk, create-distinct.lua), then kill -9 and a check
#                   that acknowledged links are there after a restart
# Writes scale.tsv, scale.md and scale.png (gnuplot) under BUILD_DIR/bench-service-scale.
# Every load run is bounded in time; nothing leaves 127.0.0.1. The databases live in
# that folder while the run lasts and are removed at the end unless --keep.
#
# usage: bench/service/scale-benchmark.sh [--quick] [--sizes "N N ..."] [--duration 10s]
#                                         [--keep] [BUILD_DIR]
#   --quick     10,000 and 100,000 links, 5 s per load run (for development)
#   CONNECTIONS=50 WRK_THREADS=2 SEED=20261212 override the load settings.
set -euo pipefail

command="$0 $*"
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$repo/build
sizes="10000 1000000 10000000"
duration=10s
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) sizes="10000 100000"; duration=5s ;;
    --sizes) sizes=$2; shift ;;
    --duration) duration=$2; shift ;;
    --keep) keep=1 ;;
    -*) sed -n '2,20p' "$0" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
[ -d "$build" ] || { echo "scale-benchmark: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
connections=${CONNECTIONS:-50}
wrkThreads=${WRK_THREADS:-2}
seed=${SEED:-20261212}
shortd=$build/service/brenvik-shortd
seconds=${duration%s}
wrkLimit=$((seconds + 30))  # wrk stops itself after DURATION; this is the backstop

for tool in wrk nginx curl python3 gnuplot; do
  command -v "$tool" >/dev/null || { echo "scale-benchmark: $tool is missing (bash scripts/install-deps.sh bench)" >&2; exit 1; }
done
[ -x "$shortd" ] || { echo "scale-benchmark: build brenvik-shortd first ($shortd)" >&2; exit 1; }

out=$build/bench-service-scale
work=$out/work
mkdir -p "$work"
largest=0
for n in $sizes; do [ "$n" -gt "$largest" ] && largest=$n; done
# About 150 bytes of JSON Lines and up to 500 of database and WAL per link at most
# during an import; refuse to start when the disk could fill.
neededKb=$((largest * 650 / 1024))
availableKb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$availableKb" -lt $((neededKb * 2)) ]; then
  echo "scale-benchmark: $((availableKb / 1024)) MiB free under $work, $((neededKb * 2 / 1024)) MiB wanted" >&2
  exit 1
fi

shortdPid=""
nginxPid=""
cleanup() {
  [ -n "$shortdPid" ] && kill "$shortdPid" 2>/dev/null && wait "$shortdPid" 2>/dev/null
  [ -n "$nginxPid" ] && kill "$nginxPid" 2>/dev/null && wait "$nginxPid" 2>/dev/null
  if [ "$keep" -eq 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

benchName=scale-benchmark
source "$here/shortd-control.sh"

ResidentMiB() {
  awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"
}

# Prints "requests-per-second p50-ms p99-ms errors" from a wrk --latency report;
# errors counts socket errors and answers other than 2xx/3xx.
WrkFigures() {
  awk '
    function ms(v) {
      if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
      if (v ~ /ms$/) { sub(/ms$/, "", v); return v }
      if (v ~ /s$/) { sub(/s$/, "", v); return v * 1000 }
      return v
    }
    /Requests\/sec:/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    /Non-2xx or 3xx responses:/ { errors += $NF }
    /Socket errors:/ { for (i = 3; i <= NF; i += 2) { v = $(i + 1); gsub(/,/, "", v); errors += v } }
    END { printf "%.0f %.2f %.2f %d\n", rps, p50, p99, errors }' "$1"
}

# Load FILE URL [SCRIPT ARGS...]: wrk against URL, with a Lua script and its
# arguments when given; the report goes to FILE.
Load() {
  local file=$1 url=$2
  shift 2
  if [ $# -gt 0 ]; then
    local script=$1
    shift
    timeout "$wrkLimit" wrk -t"$wrkThreads" -c"$connections" -d"$duration" --latency \
      -s "$script" "$url" -- "$@" > "$file"
  else
    timeout "$wrkLimit" wrk -t"$wrkThreads" -c"$connections" -d"$duration" --latency "$url" > "$file"
  fi
}

nginxPort=$(FreePort)
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginxPort;
    location / {
      add_header Cache-Control "private, max-age=60";
      return 302 https://www.example.com/landing;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginxPid=$!
nginxBase=http://127.0.0.1:$nginxPort
for _ in $(seq 100); do
  curl -s -o /dev/null "$nginxBase/x" && break
  sleep 0.05
done

echo "scale-benchmark: sizes $sizes; $connections connections, $wrkThreads wrk threads, $duration per run"
startLoad=$(cut -d' ' -f1-3 /proc/loadavg)
echo "scale-benchmark: $(nproc) cores, load average $startLoad"
tsv=$out/scale.tsv
printf 'links\timport_s\tbytes_per_link\tservice_rps\tservice_p50_ms\tservice_p99_ms\tservice_errors\tnginx_rps\tnginx_p50_ms\tnginx_p99_ms\tratio\trss_mib\n' > "$tsv"
extras=$out/scale-extra.tsv
printf 'measure\tservice\tnginx\tratio\tnote\n' > "$extras"
smallest=""

for n in $sizes; do
  db=$work/links-$n.db
  rm -f "$db" "$db-wal" "$db-shm"
  echo "scale-benchmark: $n links: generating"
  python3 "$here/generate-links.py" "$n" "$seed" > "$work/links-$n.jsonl"
  # Written back now, so that the kernel's writing of it does not land in the import's time.
  sync "$work/links-$n.jsonl"
  start=$(date +%s.%N)
  "$shortd" import --db "$db" --input "$work/links-$n.jsonl" 2>> "$work/shortd.log"
  end=$(date +%s.%N)
  rm -f "$work/links-$n.jsonl"
  importSeconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  dbBytes=$(stat -c %s "$db")
  [ -f "$db-wal" ] && dbBytes=$((dbBytes + $(stat -c %s "$db-wal")))
  perLink=$(awk -v b="$dbBytes" -v n="$n" 'BEGIN { printf "%.0f", b / n }')
  echo "scale-benchmark: $n links: imported in $importSeconds s, $perLink bytes per link"

  StartShortd "$db"
  # A short warm-up for both, so that neither run starts with cold connections.
  timeout 20 wrk -t"$wrkThreads" -c"$connections" -d2s -s "$here/random-aliases.lua" "$base" -- "$n" "$seed" > /dev/null
  timeout 20 wrk -t"$wrkThreads" -c"$connections" -d2s -s "$here/random-aliases.lua" "$nginxBase" -- "$n" "$seed" > /dev/null
  Load "$work/wrk-shortd-$n.txt" "$base" "$here/random-aliases.lua" "$n" "$seed"
  Load "$work/wrk-nginx-$n.txt" "$nginxBase" "$here/random-aliases.lua" "$n" "$seed"
  rss=$(ResidentMiB "$shortdPid")
  read -r sRps sP50 sP99 sErrors < <(WrkFigures "$work/wrk-shortd-$n.txt")
  read -r nRps nP50 nP99 _ < <(WrkFigures "$work/wrk-nginx-$n.txt")
  ratio=$(awk -v a="$sRps" -v b="$nRps" 'BEGIN { printf "%.2f", a / b }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$importSeconds" "$perLink" \
    "$sRps" "$sP50" "$sP99" "$sErrors" "$nRps" "$nP50" "$nP99" "$ratio" "$rss" >> "$tsv"
  echo "scale-benchmark: $n links: service $sRps/s (p99 $sP99 ms, $sErrors errors), nginx $nRps/s, RSS $rss MiB"

  if [ -z "$smallest" ]; then
    smallest=$n
    Load "$work/wrk-shortd-hot.txt" "$base/000000"
    Load "$work/wrk-nginx-hot.txt" "$nginxBase/000000"
    read -r hRps _ hP99 _ < <(WrkFigures "$work/wrk-shortd-hot.txt")
    read -r hnRps _ hnP99 _ < <(WrkFigures "$work/wrk-nginx-hot.txt")
    printf 'hot alias, %s links\t%s/s p99 %s ms\t%s/s p99 %s ms\t%s\t\n' "$n" "$hRps" "$hP99" "$hnRps" "$hnP99" \
      "$(awk -v a="$hRps" -v b="$hnRps" 'BEGIN { printf "%.2f", a / b }')" >> "$extras"
  fi

  if [ "$n" -eq "$largest" ]; then
    # Creates of new addresses (each one fsynced before it is answered).
    Load "$work/wrk-create.txt" "$base" "$here/create-distinct.lua" scale "$work"
    read -r cRps _ cP99 cErrors < <(WrkFigures "$work/wrk-create.txt")
    # Then a short run that records each acknowledged link, kill -9 right after it,
    # and a restart: every recorded link must redirect.
    rm -f "$work"/acked-kill-*.tsv
    timeout 30 wrk -t"$wrkThreads" -c"$connections" -d3s -s "$here/create-distinct.lua" "$base" -- kill "$work" record > /dev/null
    StopShortd -KILL
    StartShortd "$db"
    cat "$work"/acked-kill-*.tsv | cut -f1 | sort -u > "$work/acked.txt"
    acked=$(wc -l < "$work/acked.txt")
    # curl writes the bodies of all but the first address to stdout; each status
    # stands on a line of its own after its body.
    redirected=$(sed "s|^|$base/|" "$work/acked.txt" | xargs -r -n 200 curl -s -o /dev/null -w '%{http_code}\n' |
      grep -c '^302$' || true)
    missing=$((acked - redirected))
    printf 'creates, %s links\t%s/s p99 %s ms\t\t\t%s errors; after kill -9, %s of %s acknowledged missing\n' \
      "$n" "$cRps" "$cP99" "$cErrors" "$missing" "$acked" >> "$extras"
    echo "scale-benchmark: $n links: creates $cRps/s; after kill -9, $missing of $acked acknowledged missing"
    printf 'resident memory at the end, %s links\t%s MiB\t\t\t\n' "$n" "$(ResidentMiB "$shortdPid")" >> "$extras"
  fi
  StopShortd
  if [ "$keep" -eq 0 ]; then rm -f "$db" "$db-wal" "$db-shm"; fi
done
kill "$nginxPid"; wait "$nginxPid" 2>/dev/null || true; nginxPid=""

# --- the table and the picture ----------------------------------------------------
{
  echo "Command: \`$command\` ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average at the start $startLoad; $connections connections, $duration per run)"
  echo
  echo "| links | import | bytes/link | service redirects | p50 | p99 | nginx return 302 | p50 | p99 | service/nginx | RSS |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  tail -n +2 "$tsv" | awk -F'\t' '{ printf "| %\047d | %s s | %s | %\047d/s | %s ms | %s ms | %\047d/s | %s ms | %s ms | %s | %s MiB |\n", $1, $2, $3, $4, $5, $6, $8, $9, $10, $11, $12 }'
  echo
  echo "| measure | service | nginx | ratio | note |"
  echo "|---|---|---|---|---|"
  tail -n +2 "$extras" | awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }'
  if [ -n "$smallest" ]; then
    first=$(awk -F'\t' 'NR == 2 { print $4 }' "$tsv")
    last=$(awk -F'\t' 'END { print $4 }' "$tsv")
    echo
    echo "service at $largest links / service at $smallest links: $(awk -v a="$last" -v b="$first" 'BEGIN { printf "%.2f", a / b }')"
  fi
} > "$out/scale.md"

gnuplot <<PLOT
set terminal pngcairo size 900,560 font "sans,11"
set output "$out/scale.png"
set title "Redirects with random aliases, $connections connections ($duration per run)"
set xlabel "links in the database"
set ylabel "redirects per second"
set logscale x
set format x "10^{%L}"
set yrange [0:*]
set key bottom left
set grid
set datafile separator "\t"
plot "$tsv" using 1:8 skip 1 with linespoints lw 2 title "nginx return 302", \
     "$tsv" using 1:4 skip 1 with linespoints lw 2 title "brenvik-shortd"
PLOT

echo
cat "$out/scale.md"
echo
echo "scale-benchmark: table $out/scale.md ($tsv), picture $out/scale.png"
