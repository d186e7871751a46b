#!/usr/bin/env bash
# Soak run of the hub against the simulator, bounded (5 minutes unless told):
# 51 servers and 21 outputs on loopback, steady calls within the array's
# capacity, random drops of server links and clients, a store outage and an
# SMTP outage in the middle. Fails when the simulator's checks fail or the
# hub's log has a FATAL line; prints the hub's peak memory and CPU time.
#
#   soak.sh [--duration S] [--rate CALLS_PER_S] [--base-port P] [--workdir DIR]
#
# The default rate, 20 calls (60 records) a second, stays inside the capacity of
# about 1000 / (NoPair2 + 1) records a second with NoPair2 10.
#
# Still to come once the routing hub has landed: the checks from the hub's side
# (each forwarded C reached every output that had a client connected at that
# moment, exactly once, read from the hub's Outputs log; each freed packet of a
# storing link is in the store when the store was up at its removal).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
duration=300; rate=20; base=18000; work=""
usage() { sed -n '8p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --duration) duration="$2" ;;
    --rate) rate="$2" ;;
    --base-port) base="$2" ;;
    --workdir) work="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$duration" =~ ^[0-9]+$ ]] && [ "$duration" -ge 30 ] || { echo "soak.sh: --duration needs at least 30 s" >&2; exit 2; }
[[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 65000 ] || { echo "soak.sh: bad --base-port" >&2; exit 2; }

hub="$top/build/zenthub"; sim="$top/build/zenthub-sim"
[ -x "$hub" ] && [ -x "$sim" ] || "$top/scripts/build.sh"
if [ -z "$work" ]; then work="$(mktemp -d "${TMPDIR:-/tmp}/zenthub-soak.XXXXXX")"; else mkdir -p "$work"; work="$(cd "$work" && pwd)"; fi
servers=51; outputs=21; nopair1=2; nopair2=10
server_port=$((base + 1)); output_port=$((base + 101)); smtp_port=$((base + 25))

sqlite3 -bail "$work/store.db" < "$top/sql/sqlite.sql"
"$top/scripts/sim-workdir.sh" "$work" --servers $servers --server-port $server_port --outputs $outputs \
  --output-port $output_port --nopair1 $nopair1 --nopair2 $nopair2 --store "$work/store.db" --smtp $smtp_port \
  --hub "$hub" >/dev/null

pids=()
smtp_pid=""
stop_all() {
  trap - INT TERM EXIT
  local pid
  for pid in "${pids[@]}" $smtp_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 150); do
    local alive=0
    for pid in "${pids[@]}" $smtp_pid; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}" $smtp_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

start_smtp() {
  /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$smtp_port" >>"$work/smtp-sink.log" 2>&1 &
  smtp_pid=$!
}
start_smtp

"$sim" --servers $servers --server-port $server_port --clients $outputs --output-port $output_port \
  --nopair1 $nopair1 --nopair2 $nopair2 --rate "$rate" --duration "$duration" --disconnect-every 7 \
  --duplicates 0.02 --late-r 0.1 --start-wait 60 --json "$work/summary.json" >"$work/summary.txt" 2>"$work/sim.log" &
sim_pid=$!
pids+=($sim_pid)
"$hub" --headless --workdir "$work" >"$work/hub.log" 2>&1 &
hub_pid=$!
pids+=($hub_pid)
echo "soak.sh: $work: $duration s at $rate calls per second" >&2

# Outages, each once, in the middle third of the run.
third=$((duration / 3))
sleep "$third"
echo "soak.sh: store outage" >&2
mv "$work/store.db" "$work/store.db.away"
sleep 20
mv "$work/store.db.away" "$work/store.db"
echo "soak.sh: SMTP outage" >&2
kill -TERM "$smtp_pid" 2>/dev/null || true
wait "$smtp_pid" 2>/dev/null || true
smtp_pid=""
sleep 20
start_smtp

status=0
wait $sim_pid || status=$?
cat "$work/summary.txt"
if [ -r "/proc/$hub_pid/status" ]; then
  peak="$(awk '/^VmHWM/ {print $2, $3}' "/proc/$hub_pid/status")"
  read -r -a stat < "/proc/$hub_pid/stat"
  ticks=$(getconf CLK_TCK)
  echo "hub peak memory: $peak; CPU time: $(( (stat[13] + stat[14]) / ticks )) s"
fi
if grep -q 'FATAL' "$work/hub.log" "$work"/LOGS/* 2>/dev/null; then
  echo "soak.sh: FAILED: the hub logged a FATAL line" >&2
  status=1
fi
stop_all
[ $status -eq 0 ] && echo "soak.sh: PASSED" || echo "soak.sh: FAILED (details in $work)" >&2
exit $status
