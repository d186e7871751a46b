#!/usr/bin/env bash
# Soak run of the hub against the simulator, bounded (5 minutes unless told):
# 51 servers and 21 outputs on loopback, steady calls within the array's
# capacity, random drops of server links and clients, a store outage and an
# SMTP outage in the middle. Checks from the hub's side (scripts/soak-check.py
# reads the hub's log file, the store and the simulator's summary): each C the
# hub had to forward reached every output with a connected client exactly
# once, nothing else was forwarded, each packet removed while the store was
# connected is in the store, no FATAL line. The simulator's own checks at the
# clients count too. Prints the hub's peak memory and CPU time; exits 1 when a
# check fails.
#
#   soak.sh [--duration S] [--rate CALLS_PER_S] [--base-port P] [--workdir DIR] [--store sqlite|postgresql] [--schedule FILE] [--seed N]
#
# The default rate, 20 calls (60 records) a second, stays inside the capacity of
# about 1000 / (NoPair2 + 1) records a second with NoPair2 10.
#
# The store is a private PostgreSQL cluster (as the store tests start it;
# tests/store/pgcluster.sh), and the outage stops and starts it. With --store
# sqlite it is an SQLite file, and the outage another connection holding the
# file locked (the hub's first insert that meets it waits out the SQLite busy
# time-out of 1 s and fails; the store then takes none until it is reopened). --schedule FILE replaces the random drops and the soak's own outages
# with the lines of FILE, "SECONDS ACTION [TARGET]" from the start of the calls:
# drop-server N, drop-client N, burst CALLS (done by the simulator), store-down,
# store-up, smtp-down, smtp-up (done here). Ports: servers P+1.., outputs
# P+101.., SMTP sink P+25 (P = 18000).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
duration=300; rate=20; base=18000; work=""; store_kind=postgresql; schedule=""; seed=0
usage() { sed -n '13p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --duration) duration="$2" ;;
    --rate) rate="$2" ;;
    --base-port) base="$2" ;;
    --workdir) work="$2" ;;
    --store) store_kind="$2" ;;
    --schedule) schedule="$2" ;;
    --seed) seed="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$duration" =~ ^[0-9]+$ ]] && [ "$duration" -ge 30 ] || { echo "soak.sh: --duration needs at least 30 s" >&2; exit 2; }
[[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 65000 ] || { echo "soak.sh: bad --base-port" >&2; exit 2; }
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "soak.sh: bad --seed" >&2; exit 2; }
case "$store_kind" in sqlite|postgresql) ;; *) echo "soak.sh: --store is sqlite or postgresql" >&2; exit 2 ;; esac
if [ -n "$schedule" ]; then
  [ -r "$schedule" ] || { echo "soak.sh: cannot read $schedule" >&2; exit 2; }
  schedule="$(cd "$(dirname "$schedule")" && pwd)/$(basename "$schedule")"
fi

hub="${ZENTHUB_BIN:-$top/build/zenthub}"; sim="${ZENTHUB_SIM_BIN:-$top/build/zenthub-sim}"
[ -x "$hub" ] && [ -x "$sim" ] || "$top/scripts/build.sh"
if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/zenthub-soak.XXXXXX")"
else
  # A given directory starts afresh: what an earlier soak left there goes.
  mkdir -p "$work"
  work="$(cd "$work" && pwd)"
  rm -f "$work"/{zenthubsys.mdb,store.db,summary.json,summary.txt,stored.txt,events.txt,sim.log,hub.out,smtp-sink.log,pg.env,pg.log}
  rm -f "$work"/LOGS/*.mdb
fi
servers=51; outputs=21; nopair1=2; nopair2=10
server_port=$((base + 1)); output_port=$((base + 101)); smtp_port=$((base + 25))

pids=()
smtp_pid=""; lock_pid=""; pg_dir=""
stop_all() {
  trap - INT TERM EXIT
  local pid
  for pid in "${pids[@]}" $smtp_pid $lock_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 150); do
    local alive=0
    for pid in "${pids[@]}" $smtp_pid $lock_pid; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}" $smtp_pid $lock_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=(); smtp_pid=""; lock_pid=""
  if [ -n "$pg_dir" ]; then
    bash "$top/tests/store/pgcluster.sh" stop "$pg_dir" >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
    pg_dir=""
  fi
}
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

# The working directory; the store is SQLite in the directory or a private cluster.
sqlite3 -bail "$work/store.db" < "$top/sql/sqlite.sql"
"$top/scripts/sim-workdir.sh" "$work" --servers $servers --server-port $server_port --outputs $outputs \
  --output-port $output_port --nopair1 $nopair1 --nopair2 $nopair2 --store "$work/store.db" --smtp $smtp_port \
  --hub "$hub" >/dev/null
# The store is tried again 5 s after a failure, so its recovery falls inside the run.
{
  echo "DELETE FROM StartUp WHERE Key_Description = 'SQLRetryPeriod' COLLATE NOCASE;"
  echo "INSERT INTO StartUp (Key_Description, Key_Data, Description) VALUES ('SQLRetryPeriod', '5', 'Seconds between attempts to restart the SQL store.');"
} | sqlite3 -bail "$work/zenthubsys.mdb"
pg_socket=""; pg_db=zenthubsoak
if [ "$store_kind" = postgresql ]; then
  pg_dir="$(mktemp -d /tmp/zenthub-soak-pg.XXXXXX)"
  chmod 755 "$pg_dir"
  bash "$top/tests/store/pgcluster.sh" start "$pg_dir" $pg_db >"$work/pg.env" 2>"$work/pg.log"
  pg_socket="$pg_dir/socket"
  psql -q -v ON_ERROR_STOP=1 -h "$pg_socket" -d $pg_db -f "$top/sql/postgresql.sql" >/dev/null
  {
    echo "UPDATE StartUp SET Key_Data = 'PostgreSQL' WHERE Key_Description = 'SQLDriver' COLLATE NOCASE;"
    echo "UPDATE StartUp SET Key_Data = '$pg_socket' WHERE Key_Description = 'SQLServerLoc' COLLATE NOCASE;"
    echo "DELETE FROM StartUp WHERE Key_Description = 'SQLCatalog' COLLATE NOCASE;"
    echo "INSERT INTO StartUp (Key_Description, Key_Data, Description) VALUES ('SQLCatalog', '$pg_db', 'Database of the SQL store.');"
  } | sqlite3 -bail "$work/zenthubsys.mdb"
fi
store_rows() {
  local sql="SELECT PacketID || '|' || Field00 FROM ZENT000Data"
  if [ "$store_kind" = postgresql ]; then psql -At -h "$pg_socket" -d $pg_db -c "$sql"; else sqlite3 "$work/store.db" "$sql"; fi
}

start_smtp() {
  /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$smtp_port" >>"$work/smtp-sink.log" 2>&1 &
  smtp_pid=$!
}
store_down() {
  if [ "$store_kind" = postgresql ]; then
    bash "$top/tests/store/pgcluster.sh" stop "$pg_dir" >>"$work/pg.log" 2>&1
  else
    # Another connection holds the file locked: the hub's inserts fail until it lets go.
    /usr/bin/python3 -c 'import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN EXCLUSIVE")
time.sleep(3600)' "$work/store.db" &
    lock_pid=$!
  fi
}
store_up() {
  if [ "$store_kind" = postgresql ]; then
    bash "$top/tests/store/pgcluster.sh" start "$pg_dir" $pg_db >/dev/null 2>>"$work/pg.log"
  elif [ -n "$lock_pid" ]; then
    kill -TERM "$lock_pid" 2>/dev/null || true
    wait "$lock_pid" 2>/dev/null || true
    lock_pid=""
  fi
}
smtp_down() {
  [ -n "$smtp_pid" ] || return 0
  kill -TERM "$smtp_pid" 2>/dev/null || true
  wait "$smtp_pid" 2>/dev/null || true
  smtp_pid=""
}
smtp_up() { [ -n "$smtp_pid" ] || start_smtp; }

# The soak's own events, or the schedule's: "SECONDS ACTION" from the start of the calls.
events="$work/events.txt"
if [ -n "$schedule" ]; then
  sed 's/#.*//' "$schedule" | awk 'NF >= 2 && $2 ~ /^(store|smtp)-(down|up)$/ {print $1, $2}' | sort -n -k1,1 >"$events"
  sim_drops=(--schedule "$schedule" --disconnect-every 0)
else
  third=$((duration / 3)); outage=$((duration / 6 < 20 ? duration / 6 : 20))
  printf '%s store-down\n%s store-up\n%s smtp-down\n%s smtp-up\n' \
    $third $((third + outage)) $((third + outage)) $((third + 2 * outage)) >"$events"
  sim_drops=(--disconnect-every 7)
fi
seed_option=()
[ "$seed" -gt 0 ] && seed_option=(--seed "$seed")

start_smtp
"$sim" --servers $servers --server-port $server_port --clients $outputs --output-port $output_port \
  --nopair1 $nopair1 --nopair2 $nopair2 --rate "$rate" --duration "$duration" "${sim_drops[@]}" "${seed_option[@]}" \
  --duplicates 0.02 --late-r 0.1 --start-wait 60 --json "$work/summary.json" >"$work/summary.txt" 2>"$work/sim.log" &
sim_pid=$!
pids+=($sim_pid)
# Its log lines are read from the log file; standard output keeps the rest.
"$hub" --headless --quiet --workdir "$work" >"$work/hub.out" 2>&1 &
hub_pid=$!
pids+=($hub_pid)
echo "soak.sh: $work: $duration s at $rate calls per second, store $store_kind${schedule:+, schedule $schedule}" >&2

# Events count from the start of the calls, which wait for the hub's connections.
for _ in $(seq 1 700); do
  grep -q 'calls start' "$work/sim.log" 2>/dev/null && break
  kill -0 $sim_pid 2>/dev/null || break
  sleep 0.1
done
start_ns=$(date +%s%N)
while read -r at action; do
  [[ "$at" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "soak.sh: bad time '$at' in the schedule" >&2; exit 2; }
  wait_ms=$(awk -v at="$at" -v start="$start_ns" -v now="$(date +%s%N)" 'BEGIN { w = at * 1000 - (now - start) / 1e6; print (w > 0 ? int(w) : 0) }')
  [ "$wait_ms" -gt 0 ] && sleep "$(awk -v w="$wait_ms" 'BEGIN { printf "%.3f", w / 1000 }')"
  kill -0 $sim_pid 2>/dev/null || break
  echo "soak.sh: $at s: $action" >&2
  case "$action" in
    store-down) store_down ;;
    store-up) store_up ;;
    smtp-down) smtp_down ;;
    smtp-up) smtp_up ;;
  esac
done <"$events"
store_up; smtp_up

status=0
wait $sim_pid || status=$?
pids=($hub_pid)
cat "$work/summary.txt"
[ $status -eq 0 ] || echo "soak.sh: the simulator's checks at the clients failed" >&2
if [ -r "/proc/$hub_pid/status" ]; then
  peak="$(awk '/^VmHWM/ {print $2, $3}' "/proc/$hub_pid/status")"
  read -r -a stat < "/proc/$hub_pid/stat"
  ticks=$(getconf CLK_TCK)
  cpu=$(awk -v t=$((stat[13] + stat[14])) -v hz="$ticks" 'BEGIN { printf "%.1f", t / hz }')
  echo "hub peak memory: $peak; CPU time: $cpu s" | tee "$work/hub-usage.txt"
else
  echo "soak.sh: the hub ended before the simulator" >&2
  status=1
fi
# The hub ends first, so every removal it logged is behind it.
# Its close waits for queued e-mail; a second SIGTERM closes without it.
kill -TERM $hub_pid 2>/dev/null || true
for _ in $(seq 1 50); do kill -0 $hub_pid 2>/dev/null || break; sleep 0.1; done
kill -TERM $hub_pid 2>/dev/null || true
for _ in $(seq 1 300); do kill -0 $hub_pid 2>/dev/null || break; sleep 0.1; done
kill -KILL $hub_pid 2>/dev/null || true
wait $hub_pid 2>/dev/null || true
pids=()

log_file="$(ls "$work"/LOGS/*.mdb 2>/dev/null | head -n 1)"
if [ -z "$log_file" ]; then
  echo "soak.sh: FAILED: no log file of the hub under $work/LOGS" >&2
  exit 1
fi
store_rows >"$work/stored.txt" || { echo "soak.sh: the store could not be read" >&2; status=1; }
/usr/bin/python3 "$top/scripts/soak-check.py" --log "$log_file" --summary "$work/summary.json" \
  --outputs $outputs --stored "$work/stored.txt" | tee "$work/check.txt" || status=1
if grep -Eq '(^|System: )FATAL' "$work/hub.out" 2>/dev/null; then
  echo "soak.sh: FAILED: the hub wrote a FATAL line" >&2
  status=1
fi
stop_all
[ $status -eq 0 ] && echo "soak.sh: PASSED" || echo "soak.sh: FAILED (details in $work)" >&2
exit $status
