#!/usr/bin/env bash
# A demonstration run on loopback: a fresh working directory with three servers
# and two outputs, the SQLite store, e-mail to a local SMTP sink, the simulator
# making calls at once, and the hub (with its window when a display is present,
# headless with its log on standard output otherwise). At the end the
# simulator's summary says what was forwarded and whether it matched the rules.
# Ctrl-C ends everything the demo started.
#
#   demo.sh [--duration S] [--rate CALLS_PER_S] [--base-port P] [--workdir DIR]
#
# Ports: servers P+1..P+3, outputs P+101..P+102, SMTP sink P+25, status page P+80 (P = 17000).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
duration=120; rate=2; base=17000; work=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { sed -n '9p' "$0" | sed 's/^# *//' >&2; exit 2; }
  case "$1" in
    --duration) duration="$2" ;;
    --rate) rate="$2" ;;
    --base-port) base="$2" ;;
    --workdir) work="$2" ;;
    *) sed -n '9p' "$0" | sed 's/^# *//' >&2; exit 2 ;;
  esac
  shift 2
done
[[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 65000 ] \
  || { echo "demo.sh: --base-port needs a number from 1024 to 65000" >&2; exit 2; }

hub="$top/build/zenthub"; sim="$top/build/zenthub-sim"
[ -x "$hub" ] && [ -x "$sim" ] || "$top/scripts/build.sh"

if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/zenthub-demo.XXXXXX")"
else
  mkdir -p "$work"
  work="$(cd "$work" && pwd)"
fi
servers=3; outputs=2; nopair1=2; nopair2=10
server_port=$((base + 1)); output_port=$((base + 101)); smtp_port=$((base + 25)); status_port=$((base + 80))

sqlite3 -bail "$work/store.db" < "$top/sql/sqlite.sql"
"$top/scripts/sim-workdir.sh" "$work" --servers $servers --server-port $server_port --outputs $outputs \
  --output-port $output_port --nopair1 $nopair1 --nopair2 $nopair2 --store "$work/store.db" --smtp $smtp_port \
  --status-port $status_port --hub "$hub"

pids=(); hub_pid=""
# The hub goes first, while the SMTP sink still takes its queued e-mail: its
# close may wait for that mail (up to 120 s) and ends with its closing line.
stop_hub() {
  [ -n "$hub_pid" ] || return 0
  kill -TERM "$hub_pid" 2>/dev/null || true
  for _ in $(seq 1 1500); do
    kill -0 "$hub_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$hub_pid" 2>/dev/null || true
  wait "$hub_pid" 2>/dev/null || true
  hub_pid=""
}
stop_all() {
  trap - INT TERM EXIT
  stop_hub
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 50); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'echo "demo.sh: interrupted; stopping" >&2; stop_all; exit 130' INT TERM
trap stop_all EXIT

/usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$smtp_port" >"$work/smtp-sink.log" 2>&1 &
pids+=($!)

# The simulator listens first, so the hub's first connect attempts find it.
"$sim" --servers $servers --server-port $server_port --clients $outputs --output-port $output_port \
  --nopair1 $nopair1 --nopair2 $nopair2 --rate "$rate" --duration "$duration" --json "$work/summary.json" &
sim_pid=$!
pids+=($sim_pid)

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$hub" --workdir "$work" >"$work/hub.out" 2>&1 &
  hub_pid=$!
  echo "demo.sh: the hub's window is open; its output is in $work/hub.out" >&2
else
  # Headless, the hub copies each line of its log file to standard output.
  "$hub" --headless --workdir "$work" &
  hub_pid=$!
fi
echo "demo.sh: working directory $work; calls for $duration s at $rate per second (Ctrl-C stops)" >&2
echo "demo.sh: status page http://127.0.0.1:$status_port/ (metrics at /metrics, health at /healthz and /readyz)" >&2

status=0
wait $sim_pid || status=$?
# The store is counted once the hub has ended, so every packet it freed is in.
stop_hub
echo "demo.sh: summary in $work/summary.json; e-mail received by the sink in $work/smtp-sink.log;" \
     "stored packets: $(sqlite3 "$work/store.db" 'SELECT COUNT(*) FROM ZENT000Data' 2>/dev/null || echo '?');" \
     "the hub's log: $(ls "$work"/LOGS/* 2>/dev/null | head -n 1)" >&2
stop_all
exit $status
