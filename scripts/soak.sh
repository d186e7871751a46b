#!/usr/bin/env bash
# Soak run of the hub against the simulator, bounded (5 minutes unless told):
# 51 servers and 21 outputs on loopback, steady calls within the array's
# capacity (a share of them without their R, so notifications are raised),
# random drops of server links and clients, a store outage and an SMTP outage
# in the middle; all the while the store takes the packets, notifications are
# mailed to an SMTP recorder (aiosmtpd, a Maildir) and start the shell command
# (a script that writes down its arguments), and the status endpoint is read
# once a second (/metrics, /status, /; scripts/soak-poll.py). Checks from the
# hub's side (scripts/soak-check.py reads the hub's log file, the store, the
# polls, the mail, the shell's record and the simulator's summary): each C the
# hub had to forward reached every output with a connected client exactly
# once, nothing else was forwarded, each packet removed while the store was
# connected is in the store, no FATAL line, the endpoint answered every poll
# from the first answer on (the hub never ended) with the array's true size,
# every message the hub counts as sent was received whole, and every shell
# command it counts as started ran. The simulator's own checks at the clients
# count too. Prints the hub's peak memory and CPU time; exits 1 when a check
# fails.
#
#   soak.sh [--duration S] [--rate CALLS_PER_S] [--base-port P] [--workdir DIR] [--store sqlite|postgresql] [--schedule FILE] [--seed N] [--slots N]
#
# The default rate, 20 calls (60 records) a second, stays inside the capacity of
# about 1000 / (NoPair2 + 1) records a second with NoPair2 10.
#
# The store is a private PostgreSQL cluster (as the store tests start it;
# tests/store/pgcluster.sh), and the outage stops and starts it. With --store
# sqlite it is an SQLite file, and the outage another connection holding the
# file locked (the hub's first insert that meets it waits out the SQLite busy
# time-out of 1 s and fails; the store then takes none until it is reopened).
#
# --schedule FILE replaces the random drops and the soak's own outages
# with the lines of FILE, "SECONDS ACTION [TARGET]" from the start of the calls:
# drop-server N, drop-client N, burst CALLS (done by the simulator), store-down,
# store-up, smtp-down, smtp-up, operator (done here). "operator" changes
# NoPairSlots and the shell command text in the configuration file and sends the
# hub SIGHUP, on which the hub re-reads its parameters and brings its links in
# line; the shell runs after it must carry the new text, and the array keep
# its size until the next start. Ports: servers P+1.., outputs P+101.., SMTP sink P+60, status
# endpoint P+75 (P = 18000).
#
# --slots N sets NoPairSlots to N and says the schedule fills the array: the
# records it refuses then are no fault (for the simulator's checks and the
# FATAL lines), but there must be some.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
duration=300; rate=20; base=18000; work=""; store_kind=postgresql; schedule=""; seed=0; slots=""
usage() { grep -m1 '^#   soak.sh' "$0" | sed 's/^# *//' >&2; exit 2; }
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
    --slots) slots="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$duration" =~ ^[0-9]+$ ]] && [ "$duration" -ge 30 ] || { echo "soak.sh: --duration needs at least 30 s" >&2; exit 2; }
[[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 65000 ] || { echo "soak.sh: bad --base-port" >&2; exit 2; }
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "soak.sh: bad --seed" >&2; exit 2; }
[ -z "$slots" ] || [[ "$slots" =~ ^[0-9]+$ ]] || { echo "soak.sh: bad --slots" >&2; exit 2; }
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
  rm -f "$work"/{polls.jsonl,shell.txt,shell-record.sh}
  rm -f "$work"/LOGS/*.mdb
  rm -rf "$work/mail"
fi
servers=51; outputs=21; nopair1=2; nopair2=10
server_port=$((base + 1)); output_port=$((base + 101)); smtp_port=$((base + 60)); status_port=$((base + 75))

pids=()
smtp_pid=""; lock_pid=""; poll_pid=""; pg_dir=""
stop_all() {
  trap - INT TERM EXIT
  local pid
  for pid in "${pids[@]}" $smtp_pid $lock_pid $poll_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 150); do
    local alive=0
    for pid in "${pids[@]}" $smtp_pid $lock_pid $poll_pid; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}" $smtp_pid $lock_pid $poll_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=(); smtp_pid=""; lock_pid=""; poll_pid=""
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
  --status-port $status_port --hub "$hub" >/dev/null
set_key() {
  echo "DELETE FROM StartUp WHERE Key_Description = '$1' COLLATE NOCASE;"
  echo "INSERT INTO StartUp (Key_Description, Key_Data, Description) VALUES ('$1', '$2', '$3');"
}
# The shell command writes down each run's arguments, one line a run.
printf '#!/bin/sh\nprintf "%%s\\t" "$@" >>"%s/shell.txt"\necho >>"%s/shell.txt"\n' "$work" "$work" >"$work/shell-record.sh"
chmod +x "$work/shell-record.sh"
{
  # The store is tried again 5 s after a failure, so its recovery falls inside the run.
  set_key SQLRetryPeriod 5 'Seconds between attempts to restart the SQL store.'
  # Every link may run the shell at each notification, five seconds apart.
  echo "UPDATE ZENTServer SET ShellEnabled = 'Y', ShellPeriod = 5;"
  set_key ShellRateNotifyThreshold 1 'Notifications of a link within the window before the shell command runs.'
  set_key NotifyShellCmd "$work/shell-record.sh" 'The notification shell command.'
  [ -z "$slots" ] || set_key NoPairSlots "$slots" 'Packets that may wait for their partners at once.'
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
  /usr/bin/python3 -m aiosmtpd -n -l "127.0.0.1:$smtp_port" -c aiosmtpd.handlers.Mailbox "$work/mail" \
    >>"$work/smtp-sink.log" 2>&1 &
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
# What an operator does mid-run: two parameters changed, then the re-read.
operators=0
operator_step() {
  operators=$((operators + 1))
  {
    set_key NoPairSlots $(( ${slots:-1000} + operators )) 'Packets that may wait for their partners at once.'
    set_key NotifyShellCmd "$work/shell-record.sh operator-$operators" 'The notification shell command.'
  } | sqlite3 -bail -cmd '.timeout 10000' "$work/zenthubsys.mdb"
  kill -HUP "$hub_pid" 2>/dev/null || echo "soak.sh: the hub is gone before the operator's step $operators" >&2
}

# The soak's own events, or the schedule's: "SECONDS ACTION" from the start of the calls.
events="$work/events.txt"
if [ -n "$schedule" ]; then
  sed 's/#.*//' "$schedule" | awk 'NF >= 2 && $2 ~ /^((store|smtp)-(down|up)|operator)$/ {print $1, $2}' \
    | sort -n -k1,1 >"$events"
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
  --duplicates 0.02 --late-r 0.1 --drop-r 0.02 --start-wait 60 --json "$work/summary.json" >"$work/summary.txt" 2>"$work/sim.log" &
sim_pid=$!
pids+=($sim_pid)
# Its log lines are read from the log file; standard output keeps the rest.
"$hub" --headless --quiet --workdir "$work" >"$work/hub.out" 2>&1 &
hub_pid=$!
pids+=($hub_pid)
/usr/bin/python3 "$top/scripts/soak-poll.py" --port $status_port --out "$work/polls.jsonl" --for $((duration + 900)) &
poll_pid=$!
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
    operator) operator_step ;;
  esac
done <"$events"
store_up; smtp_up

status=0
wait $sim_pid || status=$?
pids=($hub_pid)
# The polls end with the calls: the hub's close is no fault of the endpoint.
kill -TERM $poll_pid 2>/dev/null || true
wait $poll_pid 2>/dev/null || true
poll_pid=""
cat "$work/summary.txt"
# A filled array refuses records; the simulator counts each as a failure.
if [ $status -ne 0 ] && [ -n "$slots" ] && /usr/bin/python3 -c 'import json, sys
failed = json.load(open(sys.argv[1])).get("failedChecks", [])
sys.exit(0 if failed and all(f.startswith("the hub rejected ") and f.endswith(" records") for f in failed) else 1)' \
    "$work/summary.json"; then
  echo "soak.sh: the refused records of the full array are no fault" >&2
  status=0
fi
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
check_options=(--polls "$work/polls.jsonl" --mail "$work/mail" --shell "$work/shell.txt" --operator-steps $operators)
[ -z "$slots" ] || check_options+=(--slots "$slots" --fill)
/usr/bin/python3 "$top/scripts/soak-check.py" --log "$log_file" --summary "$work/summary.json" \
  --outputs $outputs --stored "$work/stored.txt" "${check_options[@]}" | tee "$work/check.txt" || status=1
if grep -Eq '(^|System: )FATAL' "$work/hub.out" 2>/dev/null; then
  echo "soak.sh: FAILED: the hub wrote a FATAL line" >&2
  status=1
fi
stop_all
[ $status -eq 0 ] && echo "soak.sh: PASSED" || echo "soak.sh: FAILED (details in $work)" >&2
exit $status
