#!/usr/bin/env bash
# Idle service: resident memory and CPU time of NUVDOWService over a stretch of schedule
# ticks that start no cycle, against a peer idle process (sleep) measured in the same run.
#
#   bench/idle_service.sh [path/to/NUVDOWService] [seconds]
#
# NUV_TIMER_INTERVAL_MS shortens the 30-second schedule timer so that a stretch of ticks
# takes seconds (the service reads it only for this purpose). A second run keeps the real
# 30 s interval: the CPU it spends is what the service costs between ticks.
set -euo pipefail
cd "$(dirname "$0")/.."
EXE=${1:-build/src/service/NUVDOWService}
SECS=${2:-5}
INTERVAL_MS=${NUV_BENCH_INTERVAL_MS:-20}
[ -x "$EXE" ] || { echo "idle_service: $EXE not built" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$EXE" "$WORK/NUVDOWService"
# Automatic updates on, scheduled at a minute that is never now: every tick tests the
# schedule and starts nothing.
NEVER=$(date -d '+2 hours' +%H:%M)
printf '[NUVDOW]\r\nSALVAR=%s/\r\n[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=%s\r\n' "$WORK" "$NEVER" \
  > "$WORK/Download.ini"

TICKS=$(getconf CLK_TCK)
cpu_ms() {  # utime + stime of a process, in ms
  awk -v t="$TICKS" '{ sub(/^.*\) /, ""); print int(($12 + $13) * 1000 / t) }' "/proc/$1/stat"
}
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Proportional and private memory: most of the resident set is shared library text.
pss_kib() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup"; }
priv_kib() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' "/proc/$1/smaps_rollup"; }

measure() {  # label, pid: CPU over the stretch, RSS at its end
  local label=$1 pid=$2
  sleep 0.5  # past start-up
  local c0; c0=$(cpu_ms "$pid")
  sleep "$SECS"
  local c1; c1=$(cpu_ms "$pid")
  printf '%-36s rss %6s KiB  pss %6s KiB  private %6s KiB  cpu %5s ms over %ss\n' "$label" \
    "$(rss_kib "$pid")" "$(pss_kib "$pid")" "$(priv_kib "$pid")" "$((c1 - c0))" "$SECS"
}

run_service() {  # label, interval (empty: the real 30 s)
  local label=$1 interval=$2
  (cd "$WORK" && if [ -n "$interval" ]; then export NUV_TIMER_INTERVAL_MS=$interval; fi
   exec ./NUVDOWService) &
  local pid=$!
  measure "$label" "$pid"
  kill -TERM "$pid"
  wait "$pid" || { echo "idle_service: service exit code $?" >&2; exit 1; }
}

echo "idle_service: ${SECS}s stretches, ticks every ${INTERVAL_MS} ms in the first run"
run_service "NUVDOWService, $((SECS * 1000 / INTERVAL_MS)) ticks" "$INTERVAL_MS"
run_service "NUVDOWService, 30 s timer (no tick)" ""
sleep $((SECS + 5)) &
PEER=$!
measure "peer: sleep" "$PEER"
kill "$PEER" 2>/dev/null || true
wait "$PEER" 2>/dev/null || true
echo "target: < 8192 KiB resident, no measurable CPU between ticks"
