#!/usr/bin/env bash
# Load benchmark of the headless hub on loopback, bounded: every row ends by
# itself (about eight minutes in all, about three with --quick). Run it under
# flock /tmp/zenthub-ports.lock, it listens on fixed ports. It prints:
#  - rate: the acknowledgement round trip (p50/p99/max) of the hub and, side by
#    side, of MinimalAckPeer (a bare QTcpSocket per link that answers each frame
#    with STX ACK ETX), both under the same load: two simulators with the same
#    seed run at the same time, one against each, so both see the same machine;
#    at 1, 10 and 51 links and rising record rates up to the array's capacity of
#    about 1000 / (NoPair2 + 1) records a second (NoPair1 0, NoPair2 1 s, store
#    and e-mail off); the hub's CPU per record and share of one core, its peak
#    memory (VmHWM) and FATAL lines;
#  - loads: 51 links at 1 and at 10 records a second each, hub and peer side by
#    side, for four loads: the simulator's load; the failure load (every call
#    writes its C record alone, paired and with the T server enabled, so every C
#    is forwarded and its job raises notification 1 when NoPair2 runs out;
#    NoPairSlots 2000, since 510 jobs a second outgrow 1000 slots); and
#    the simulator's load with the store on, an SQLite file (WAL) and a private
#    PostgreSQL cluster (tests/store/pgcluster.sh). The CPU per record of hub
#    and peer is the marginal cost: CPU at 10 records/s minus that at 1 record/s,
#    over the extra records, so start-up, heartbeats and timer ticks cancel out;
#  - forward: the forward delay of C packets after NoPair1 (51 links, NoPair1
#    1 s, NoPair2 3 s, a fifth of the R records lost);
#  - capacity (not with --quick): NoPairSlots 20000, NoPair1 2 s, NoPair2 20 s,
#    51 links, 900 records/s in all for 60 s with the simulator's load, beside
#    the peer: FATAL lines, rejects, the simulator's forward verdicts, ack p99,
#    share of one core, peak memory;
#  - idle: the hub's CPU with the array full (1000 packets waiting, NoPair1 and
#    NoPair2 600 s), and the rejects the simulator counted;
#  - shapes: 51 links x 10 records/s of lone C records (as the failure load),
#    hub beside peer, in three shapes: spread evenly, all 51 links at the same
#    moment, and groups of ten links that send together;
#  - store: the simulator's load with the store on (SQLite, PostgreSQL) at 1
#    and 10 records/s per link, for --store-seconds (default 60, several WAL
#    checkpoints inside): marginal CPU per record and the worst acknowledgement;
#  - ceiling: 51 links, the simulator's load, the rate raised in steps
#    (--ceiling-rates, records/s) with NoPairSlots sized to it: the highest rate
#    at which each side keeps ack p99 under 2 ms with nothing unanswered.
#
#   load.sh [--quick] [--rows LIST] [--duration S] [--rates LIST] [--links LIST] [--base-port P] [--workdir DIR]
#           [--build DIR] [--store-seconds S] [--ceiling-rates LIST]
#
# --rows picks row groups: rate,loads,forward,capacity,idle,shapes,store,ceiling
# (default all; --quick: all but capacity, 4 s of calls per row and 50, 510
# records/s, 20 s of store rows). --build names the build tree whose binaries
# run (default build/), so two builds can be measured back to back.
# --rates is records a second, comma-separated (default 50,150,300,510: the
# last is 51 links x 10 records a second); --links likewise (default 1,10,51);
# both only for the rate rows. --duration is the seconds of calls of the rate
# and loads rows (default 10).
# CPU times come from /proc/<pid>/task/*/schedstat (nanoseconds, every thread),
# or from /proc/<pid>/stat in clock ticks where schedstat is missing.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
duration=10; rates="50,150,300,510"; link_counts="1,10,51"; base=21000; work=""; idle_seconds=10
groups="rate,loads,forward,capacity,idle,shapes,store,ceiling"; groups_set=""
capacity_seconds=60; store_seconds=60; ceiling_rates="1020,2040,3060,4080,5100,7140"; build="$top/build"
usage() { sed -n '/^#   load.sh /p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) duration=4; rates="50,510"; idle_seconds=5; store_seconds=20
             [ -n "$groups_set" ] || groups="rate,loads,forward,idle,shapes,store,ceiling"
             shift; continue ;;
  esac
  [ $# -ge 2 ] || usage
  case "$1" in
    --duration) duration="$2" ;;
    --rates) rates="$2" ;;
    --links) link_counts="$2" ;;
    --base-port) base="$2" ;;
    --workdir) work="$2" ;;
    --rows) groups="$2"; groups_set=1 ;;
    --build) build="$(cd "$2" && pwd)" ;;
    --store-seconds) store_seconds="$2" ;;
    --ceiling-rates) ceiling_rates="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$duration" =~ ^[0-9]+$ ]] && [ "$duration" -ge 1 ] && [ "$duration" -le 120 ] \
  || { echo "load.sh: --duration needs 1 to 120 s" >&2; exit 2; }
[[ "$rates" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "load.sh: --rates needs a comma list of records a second" >&2; exit 2; }
[[ "$link_counts" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "load.sh: --links needs a comma list" >&2; exit 2; }
[[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 50000 ] || { echo "load.sh: bad --base-port" >&2; exit 2; }
g="rate|loads|forward|capacity|idle|shapes|store|ceiling"
[[ "$groups" =~ ^($g)(,($g))*$ ]] \
  || { echo "load.sh: --rows needs a comma list of rate, loads, forward, capacity, idle, shapes, store, ceiling" >&2; exit 2; }
[[ "$store_seconds" =~ ^[0-9]+$ ]] && [ "$store_seconds" -ge 1 ] && [ "$store_seconds" -le 300 ] \
  || { echo "load.sh: --store-seconds needs 1 to 300 s" >&2; exit 2; }
[[ "$ceiling_rates" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "load.sh: --ceiling-rates needs a comma list" >&2; exit 2; }
IFS=, read -r -a ceiling_list <<<"$ceiling_rates"
for r in "${ceiling_list[@]}"; do
  [ "$r" -ge 1 ] && [ "$r" -le 20000 ] || { echo "load.sh: ceiling rates must be 1 to 20000 records a second" >&2; exit 2; }
done
IFS=, read -r -a rate_list <<<"$rates"
IFS=, read -r -a link_list <<<"$link_counts"
for n in "${link_list[@]}"; do
  [ "$n" -ge 1 ] && [ "$n" -le 51 ] || { echo "load.sh: links must be 1 to 51" >&2; exit 2; }
done
for r in "${rate_list[@]}"; do
  [ "$r" -ge 1 ] && [ "$r" -le 3000 ] || { echo "load.sh: rates must be 1 to 3000 records a second" >&2; exit 2; }
done
wants() { [[ ",$groups," == *",$1,"* ]]; }

hub="$build/zenthubd"; sim="$build/zenthub-sim"; peer="$build/bench/MinimalAckPeer"
[ -x "$hub" ] && [ -x "$sim" ] && [ -x "$peer" ] || "$top/scripts/build.sh"
if [ -z "$work" ]; then work="$(mktemp -d "${TMPDIR:-/tmp}/zenthub-load.XXXXXX")"; else mkdir -p "$work"; work="$(cd "$work" && pwd)"; fi
ticks_per_s=$(getconf CLK_TCK)
outputs=2

pids=()
pg_dir=""; pg_socket=""
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 100); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
stop_pg() {
  [ -n "$pg_dir" ] || return 0
  bash "$top/tests/store/pgcluster.sh" stop "$pg_dir" >/dev/null 2>&1 || true
  rm -rf "$pg_dir"
  pg_dir=""
}
trap 'stop_all; stop_pg; exit 130' INT TERM
trap 'stop_all; stop_pg' EXIT

now() { date +%s.%N; }
# CPU time of a process in nanoseconds: its threads' run time, or its clock ticks.
cpu_ns() {
  local total=0 f v rest s
  for f in /proc/"$1"/task/*/schedstat; do
    read -r v rest <"$f" 2>/dev/null || continue
    total=$((total + v))
  done
  if [ "$total" -eq 0 ]; then
    read -r -a s <"/proc/$1/stat" || { echo 0; return; }
    total=$(((s[13] + s[14]) * 1000000000 / ticks_per_s))
  fi
  echo "$total"
}
# Waits (at most $3 s) for a line with text $2 in file $1.
wait_for_line() {
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
# FATAL lines of the log file (standard output repeats each of them).
fatal_lines() {
  if compgen -G "$1/LOGS/*" >/dev/null; then cat "$1"/LOGS/*; else cat "$1/hub.out"; fi 2>/dev/null | grep -c 'FATAL' || true
}
# StartUp key $2 = $3 in the configuration file $1, made when missing.
set_startup() {
  local key="${2//\'/\'\'}" value="${3//\'/\'\'}"
  {
    echo "UPDATE StartUp SET Key_Data = '$value' WHERE Key_Description = '$key' COLLATE NOCASE;"
    echo "INSERT INTO StartUp (Key_Description, Key_Data, Description) SELECT '$key', '$value', 'Set by the load benchmark.'" \
         "WHERE NOT EXISTS (SELECT 1 FROM StartUp WHERE Key_Description = '$key' COLLATE NOCASE);"
  } | sqlite3 -bail "$1"
}
# Starts the private cluster once per run and makes the database $1 in it.
start_pg() {
  if [ -z "$pg_dir" ]; then
    pg_dir="$(mktemp -d /tmp/zenthub-load-pg.XXXXXX)"
    chmod 755 "$pg_dir"
    pg_socket="$pg_dir/socket"
  fi
  bash "$top/tests/store/pgcluster.sh" start "$pg_dir" "$1" >"$work/pg.env" 2>>"$work/pg.log" \
    || { echo "load.sh: the PostgreSQL cluster did not start (see $work/pg.log)" >&2; return 1; }
  psql -q -v ON_ERROR_STOP=1 -h "$pg_socket" -d "$1" -f "$top/sql/postgresql.sql" >/dev/null
}

results="$work/results.tsv"
: >"$results"
row=0

# run_row KIND LABEL LINKS CALLS_PER_S NOPAIR1 NOPAIR2 [extra simulator options...]
# KIND: rate (hub and peer side by side), forward (hub only) or idle (hub only).
# Before the call: row_store (sqlite, postgresql or empty), row_slots (NoPairSlots
# or empty) and row_seconds (seconds of calls, default $duration).
row_store=""; row_slots=""; row_seconds=""
run_row() {
  local kind="$1" label="$2" links="$3" calls="$4" nopair1="$5" nopair2="$6"
  shift 6
  local store="$row_store" slots="$row_slots" seconds="${row_seconds:-$duration}"
  row_store=""; row_slots=""; row_seconds=""
  row=$((row + 1))
  local dir="$work/row$row" port=$((base + row * 300))
  local hub_servers=$((port + 1)) hub_outputs=$((port + 101)) peer_servers=$((port + 201))
  mkdir -p "$dir/hub" "$dir/peer"
  local store_args=() db="zenthubload$row"
  [ "$store" = "" ] || { sqlite3 -bail "$dir/store.db" <"$top/sql/sqlite.sql"; store_args=(--store "$dir/store.db"); }
  "$top/scripts/sim-workdir.sh" "$dir/hub" --servers "$links" --server-port $hub_servers --outputs $outputs \
    --output-port $hub_outputs --nopair1 "$nopair1" --nopair2 "$nopair2" --hub "$hub" "${store_args[@]}" >/dev/null
  local mdb="$dir/hub/zenthubsys.mdb"
  if [ "$store" = postgresql ]; then
    start_pg "$db"
    set_startup "$mdb" SQLDriver PostgreSQL
    set_startup "$mdb" SQLServerLoc "$pg_socket"
    set_startup "$mdb" SQLCatalog "$db"
  fi
  [ -z "$slots" ] || set_startup "$mdb" NoPairSlots "$slots"
  local common=(--servers "$links" --nopair1 "$nopair1" --nopair2 "$nopair2" --rate "$calls" --seed $((row * 7919))
                --start-wait 30 "$@")
  [ "$kind" = idle ] || common+=(--duration "$seconds")

  "$sim" "${common[@]}" --server-port $hub_servers --clients $outputs --output-port $hub_outputs \
    --json "$dir/hub.json" >"$dir/hub-sim.txt" 2>"$dir/hub-sim.log" &
  local sim_hub=$!; pids+=($sim_hub)
  local sim_peer="" peer_pid=""
  if [ "$kind" = rate ]; then
    "$sim" "${common[@]}" --server-port $peer_servers --clients 0 \
      --json "$dir/peer.json" >"$dir/peer-sim.txt" 2>"$dir/peer-sim.log" &
    sim_peer=$!; pids+=($sim_peer)
  fi
  # The simulators listen before the hub and the peer connect.
  sleep 0.3
  "$hub" --headless --workdir "$dir/hub" >"$dir/hub/hub.out" 2>&1 &
  local hub_pid=$!; pids+=($hub_pid)
  if [ "$kind" = rate ]; then
    "$peer" --links "$links" --port $peer_servers --seconds $((seconds + 150)) --stay >"$dir/peer.out" 2>&1 &
    peer_pid=$!; pids+=($peer_pid)
  fi

  # Each side is counted from its own simulator's first call to the end of its
  # drain (the simulator's exit), sampled as the lines come (every 20 ms).
  local t0="" w0="" t1="" w1="" t2="" p0="" p2="" idle_cpu="" idle_wall=""
  local deadline=$((SECONDS + 40 + seconds + 60))
  while [ $SECONDS -lt $deadline ]; do
    if [ -z "$t0" ] && grep -q "calls start" "$dir/hub-sim.log" 2>/dev/null; then t0=$(cpu_ns $hub_pid); w0=$(now); fi
    if [ -z "$t1" ] && grep -q "calls made" "$dir/hub-sim.log" 2>/dev/null; then t1=$(cpu_ns $hub_pid); w1=$(now); fi
    if [ -n "$sim_peer" ]; then
      if [ -z "$p0" ] && grep -q "calls start" "$dir/peer-sim.log" 2>/dev/null; then p0=$(cpu_ns $peer_pid); fi
      if [ -z "$p2" ] && ! kill -0 $sim_peer 2>/dev/null; then p2=$(cpu_ns $peer_pid); fi
    fi
    if [ -z "$t2" ] && ! kill -0 $sim_hub 2>/dev/null; then
      t2=$(cpu_ns $hub_pid)
      [ -n "$t1" ] || { t1=$t2; w1=$(now); }
    fi
    if [ "$kind" = idle ] && [ -n "$t1" ] && [ -z "$t2" ] && [ -z "$idle_cpu" ]; then
      # The last records settle; then nothing but the timers and heartbeats run.
      sleep 1
      local i0 iw0 i1 iw1
      i0=$(cpu_ns $hub_pid); iw0=$(now)
      sleep "$idle_seconds"
      i1=$(cpu_ns $hub_pid); iw1=$(now)
      idle_cpu=$((i1 - i0)); idle_wall=$(awk -v a="$iw0" -v b="$iw1" 'BEGIN { print b - a }')
    fi
    if [ -n "$t2" ] && { [ -z "$sim_peer" ] || [ -n "$p2" ]; }; then break; fi
    sleep 0.02
  done
  [ -n "$t0" ] || { echo "load.sh: row $row: the calls did not start" >&2; t0=0; w0=$(now); }
  [ -n "$t1" ] || { t1=$(cpu_ns $hub_pid); w1=$(now); }
  [ -n "$t2" ] || { echo "load.sh: row $row: the simulator did not end in time" >&2; t2=$(cpu_ns $hub_pid); }
  local status=0
  wait $sim_hub || status=$?
  [ -z "$sim_peer" ] || wait "$sim_peer" || true
  local hwm ticks
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$hub_pid/status")
  ticks=$(awk '{print $14 + $15}' "/proc/$hub_pid/stat")
  stop_all
  local fatal stored=- notified=-
  fatal=$(fatal_lines "$dir/hub")
  case "$store" in
    sqlite) stored=$(sqlite3 "$dir/store.db" "SELECT COUNT(*) FROM ZENT000Data")
            notified=$(sqlite3 "$dir/store.db" "SELECT COUNT(*) FROM ZENTNotifications") ;;
    postgresql) stored=$(psql -At -h "$pg_socket" -d "$db" -c "SELECT COUNT(*) FROM ZENT000Data")
                notified=$(psql -At -h "$pg_socket" -d "$db" -c "SELECT COUNT(*) FROM ZENTNotifications") ;;
  esac
  local notify_lines
  notify_lines=$(cat "$dir/hub"/LOGS/* 2>/dev/null | grep -c $'\tNotify\t' || true)
  {
    printf 'kind=%s\tlabel=%s\tlinks=%s\tcalls=%s\tnopair1=%s\tnopair2=%s\tseconds=%s\tstore=%s\tslots=%s' \
      "$kind" "$label" "$links" "$calls" "$nopair1" "$nopair2" "$seconds" "${store:--}" "${slots:--}"
    printf '\thub_cpu_ns=%s\thub_calls_cpu_ns=%s\tcalls_wall=%s\thub_ticks_total=%s\tpeer_cpu_ns=%s' \
      $((t2 - t0)) $((t1 - t0)) "$(awk -v a="$w0" -v b="$w1" 'BEGIN { print b - a }')" "$ticks" \
      "$([ -n "$p0" ] && [ -n "$p2" ] && echo $((p2 - p0)) || echo -)"
    printf '\tvmhwm_kb=%s\tfatal=%s\tsim_status=%s\tidle_cpu_ns=%s\tidle_wall=%s\tstored=%s\tnotified=%s\tnotify_lines=%s\tdir=%s\n' \
      "$hwm" "$fatal" "$status" "${idle_cpu:--}" "${idle_wall:--}" "$stored" "$notified" "$notify_lines" "$dir"
  } >>"$results"
  echo "load.sh: row $row done ($kind $label, $links links, $calls calls/s, $(cut -d' ' -f1 /proc/loadavg) load)" >&2
}

echo "load.sh: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); working directory $work;" \
     "$duration s of calls per row; rows $groups" >&2
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
if wants rate; then
  for links in "${link_list[@]}"; do
    for records in "${rate_list[@]}"; do
      calls=$(awk -v r="$records" 'BEGIN { printf "%.4f", r / 3 }')
      run_row rate rate "$links" "$calls" 0 1 --heartbeat 10
    done
  done
fi
if wants loads; then
  # 51 links at 1 and at 10 records a second each, for the marginal CPU cost.
  for per_link in 1 10; do
    calls=$(awk -v r=$((51 * per_link)) 'BEGIN { printf "%.4f", r / 3 }')
    run_row rate simulator 51 "$calls" 0 1 --heartbeat 10
    # One C per call; paired, T server enabled, so the C is forwarded at NoPair1
    # and its job raises notification 1 (no T packet) at NoPair2. Every record
    # is a job of its own and waits up to 2 s (whole seconds), so 510 a second
    # overflow 1000 slots: NoPairSlots 2000 (a hub without the key keeps 1000).
    row_slots=2000; run_row rate failure 51 $((51 * per_link)) 0 1 --heartbeat 10 --c-only --unpaired 0 --t-disabled 0 --drain 4
    row_store=sqlite; run_row rate sqlite 51 "$calls" 0 1 --heartbeat 10
    if command -v psql >/dev/null && ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
      row_store=postgresql; run_row rate postgresql 51 "$calls" 0 1 --heartbeat 10
    else
      echo "load.sh: no PostgreSQL server binaries: the postgresql rows are left out" >&2
    fi
  done
fi
if wants forward; then
  # Forward delay: 30 calls (90 records) a second inside the capacity of NoPair2 3 s.
  run_row forward forward 51 30 1 3 --drop-r 0.2
fi
if wants capacity; then
  # 300 calls (900 records) a second for 60 s; NoPair2 20 s keeps about 18 900 waiting.
  row_slots=20000; row_seconds=$capacity_seconds
  run_row rate capacity 51 300 2 20 --heartbeat 10
fi
if wants shapes; then
  # Lone C records, one per link per 100 ms: spread, all 51 together, groups of ten.
  for shape in spread:1 together:51 groups:10; do
    row_slots=2000; run_row rate "shape-${shape%%:*}" 51 510 0 1 --heartbeat 10 --c-only --unpaired 0 --t-disabled 0 \
      --drain 4 --bunch "${shape##*:}"
  done
fi
if wants store; then
  for per_link in 1 10; do
    calls=$(awk -v r=$((51 * per_link)) 'BEGIN { printf "%.4f", r / 3 }')
    row_store=sqlite; row_seconds=$store_seconds; run_row rate store-sqlite 51 "$calls" 0 1 --heartbeat 10
    if command -v psql >/dev/null && ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
      row_store=postgresql; row_seconds=$duration; run_row rate store-postgresql 51 "$calls" 0 1 --heartbeat 10
    fi
  done
fi
if wants ceiling; then
  # NoPairSlots for the records a rate keeps waiting (NoPair2 1 s, whole seconds, the delays).
  for records in "${ceiling_list[@]}"; do
    calls=$(awk -v r="$records" 'BEGIN { printf "%.4f", r / 3 }')
    slots=$((records * 3)); [ $slots -ge 1000 ] || slots=1000
    row_slots=$slots; run_row rate ceiling 51 "$calls" 0 1 --heartbeat 10
  done
fi
if wants idle; then
  # 334 calls are 1002 records: 1000 fill the array, the last two are refused (FATAL).
  run_row idle idle 3 100 600 600 --calls 334 --drain $((idle_seconds + 4)) --drop-r 0 --unpaired 0 --t-disabled 0
fi
stop_pg

/usr/bin/python3 - "$results" "$(nproc)" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'EOF'
import json, math, sys

rows = []
for line in open(sys.argv[1]):
    if line.strip():
        rows.append(dict(field.split("=", 1) for field in line.rstrip("\n").split("\t")))
cores, load_before, load_after = sys.argv[2], sys.argv[3], sys.argv[4]
nan = float("nan")

def load(path):
    try:
        return json.load(open(path))
    except (OSError, ValueError):
        return None

def stats(summary, key):
    if not summary:
        return None
    s = summary.get(key)
    return s if s and s["count"] > 0 else None

def fmt(s):
    return "      none measured " if not s else "%6.2f %6.2f %7.2f" % (s["p50"], s["p99"], s["max"])

def acked(summary):
    return summary["records"]["acknowledged"] if summary else 0

def rejects(summary):
    # Counted apart from the acknowledgements where the simulator says so.
    if not summary:
        return None
    for where in (summary, summary.get("records", {})):
        for key in ("rejects", "rejected"):
            if isinstance(where.get(key), (int, float)):
                return int(where[key])
    return None

def ratio(a, b):
    return a / b if a is not None and b and b > 0 else nan

def num(text):
    return nan if text in ("-", "") else float(text)

def verdict(summary):
    return "PASSED" if summary and summary["passed"] else "FAILED"

missed = []
print("ZENTHub load benchmark: %s cores; loopback; load average %s before, %s after" % (cores, load_before, load_after))
print("CPU from /proc/<pid>/task/*/schedstat (all threads); p50/p99/max in ms")

rate_rows = [r for r in rows if r["kind"] == "rate" and r["label"] == "rate"]
if rate_rows:
    print()
    print("Acknowledgement round trip, NoPair1 0 s, NoPair2 1 s, store off, capacity about 500 records/s")
    print("links  rec/s |   hub p50    p99     max |  peer p50    p99     max | p50 x  p99 x | CPU us/rec  %core | VmHWM MB FATAL sim")
for r in rate_rows:
    hub, peer = load(r["dir"] + "/hub.json"), load(r["dir"] + "/peer.json")
    h, p = stats(hub, "ackRoundTripMs"), stats(peer, "ackRoundTripMs")
    n = acked(hub)
    per = num(r["hub_cpu_ns"]) / 1e3 / n if n else nan
    share = num(r["hub_calls_cpu_ns"]) / 1e9 / num(r["calls_wall"]) * 100 if num(r["calls_wall"]) > 0 else nan
    rate = round(float(r["calls"]) * 3)
    r50, r99 = ratio(h and h["p50"], p and p["p50"]), ratio(h and h["p99"], p and p["p99"])
    print("%5s %6d | %s | %s | %5.2f %6.2f | %10.1f %6.1f | %8.1f %5s %s"
          % (r["links"], rate, fmt(h), fmt(p), r50, r99, per, share, int(r["vmhwm_kb"]) / 1024.0, r["fatal"], verdict(hub)))
    tag = "rate row %s links x %d rec/s" % (r["links"], rate)
    if not r50 <= 1.5:
        missed.append("%s: acknowledgement p50 %.2f times the peer's (target at most 1.5)" % (tag, r50))
    if not r99 <= 2:
        missed.append("%s: acknowledgement p99 %.2f times the peer's (target at most 2)" % (tag, r99))
    if int(r["fatal"]) > 0:
        missed.append("%s: %s FATAL lines" % (tag, r["fatal"]))
    if verdict(hub) != "PASSED":
        missed.append("%s: the simulator's checks failed (%s)" % (tag, "; ".join(hub["failedChecks"]) if hub else "no summary"))
if rate_rows:
    print("(CPU per record: the hub's CPU from its simulator's first call to the simulator's end, the drain included,")
    print(" over the acknowledged records; %core: its CPU while the calls are made, over that wall time)")

labels = [("simulator", "simulator's load"), ("failure", "failure load"), ("sqlite", "store on, SQLite (WAL)"),
          ("postgresql", "store on, PostgreSQL"), ("store-sqlite", "store row, SQLite"),
          ("store-postgresql", "store row, PostgreSQL")]
targets = {"simulator": 1.5, "failure": 2, "sqlite": 2, "store-postgresql": 1.6}
load_rows = [r for r in rows if r["kind"] == "rate" and r["label"] in dict(labels)]
if load_rows:
    print()
    print("51 links x 10 records/s, hub beside the peer (NoPair1 0 s, NoPair2 1 s); CPU per record marginal:")
    print("(CPU at 10 records/s per link - CPU at 1 record/s) / (extra acknowledged records), each side counted")
    print("from its simulator's first call to its end")
    print("load                    rec/s |   hub p50    p99     max |  peer p50    p99     max | p50 x  p99 x |"
          " hub us  peer us  hub/peer | %core |    stored notify | FATAL sim")
for label, title in labels:
    pair = [r for r in load_rows if r["label"] == label]
    low = [r for r in pair if round(float(r["calls"]) * (1 if label == "failure" else 3)) <= 60]
    high = [r for r in pair if r not in low]
    if not high:
        continue
    lo, hi = (low[-1] if low else None), high[-1]
    def side(r, key, json_name):
        s = load(r["dir"] + "/" + json_name) if r else None
        return num(r[key]) if r else nan, acked(s)
    hc1, hn1 = side(lo, "hub_cpu_ns", "hub.json")
    hc10, hn10 = side(hi, "hub_cpu_ns", "hub.json")
    pc1, pn1 = side(lo, "peer_cpu_ns", "peer.json")
    pc10, pn10 = side(hi, "peer_cpu_ns", "peer.json")
    hub_m = (hc10 - hc1) / 1e3 / (hn10 - hn1) if hn10 > hn1 else nan
    peer_m = (pc10 - pc1) / 1e3 / (pn10 - pn1) if pn10 > pn1 else nan
    for r in ([lo] if lo else []) + [hi]:
        hub, peer = load(r["dir"] + "/hub.json"), load(r["dir"] + "/peer.json")
        h, p = stats(hub, "ackRoundTripMs"), stats(peer, "ackRoundTripMs")
        rate = round(float(r["calls"]) * (1 if label == "failure" else 3))
        r50, r99 = ratio(h and h["p50"], p and p["p50"]), ratio(h and h["p99"], p and p["p99"])
        share = num(r["hub_calls_cpu_ns"]) / 1e9 / num(r["calls_wall"]) * 100 if num(r["calls_wall"]) > 0 else nan
        marg = "%6.1f %8.1f %9.2f" % (hub_m, peer_m, ratio(hub_m, peer_m)) if r is hi else "%6s %8s %9s" % ("", "", "")
        stored = "%s/%s" % (r["stored"], r["notified"]) if r["store"] != "-" else "-"
        print("%-23s %5d | %s | %s | %5.2f %6.2f | %s | %5.1f | %9s %6s | %5s %s"
              % (title, rate, fmt(h), fmt(p), r50, r99, marg, share, stored, r["notify_lines"], r["fatal"], verdict(hub)))
        tag = "%s at %d rec/s" % (title, rate)
        if r is hi:
            if not r50 <= 1.5:
                missed.append("%s: acknowledgement p50 %.2f times the peer's (target at most 1.5)" % (tag, r50))
            if label == "store-sqlite" and not (r99 <= 2 and h and h["max"] <= 2):
                missed.append("%s over %s s: worst acknowledgement %s ms, p99 %.2f times the peer's (target at most 2 ms"
                              " and 2 times)" % (tag, r["seconds"], "%.2f" % h["max"] if h else "?", r99))
            if label not in ("postgresql", "store-postgresql", "store-sqlite") and not (r99 <= 2 and h and h["p99"] < 2):
                missed.append("%s: acknowledgement p99 %s ms, %.2f times the peer's (target at most 2 times and under 2 ms)"
                              % (tag, "%.2f" % h["p99"] if h else "?", r99))
            if label in targets and not ratio(hub_m, peer_m) <= targets[label]:
                missed.append("%s: CPU per record %.1f us, %.2f times the peer's %.1f us (target at most %g times)"
                              % (tag, hub_m, ratio(hub_m, peer_m), peer_m, targets[label]))
        if int(r["fatal"]) > 0:
            missed.append("%s: %s FATAL lines" % (tag, r["fatal"]))
        if verdict(hub) != "PASSED":
            missed.append("%s: the simulator's checks failed (%s)" % (tag, "; ".join(hub["failedChecks"]) if hub else "no summary"))
if load_rows:
    print("(stored: packet/notification rows in the store after the run; notify: Notify lines of the log file)")

shape_rows = [r for r in rows if r["kind"] == "rate" and r["label"].startswith("shape-")]
if shape_rows:
    print()
    print("Load shapes: 51 links x 10 lone C records/s, hub beside the peer")
    print("shape     |   hub p50    p99     max |  peer p50    p99     max | p50 x  p99 x | hub us  peer us | FATAL sim")
for r in shape_rows:
    hub, peer = load(r["dir"] + "/hub.json"), load(r["dir"] + "/peer.json")
    h, p = stats(hub, "ackRoundTripMs"), stats(peer, "ackRoundTripMs")
    r50, r99 = ratio(h and h["p50"], p and p["p50"]), ratio(h and h["p99"], p and p["p99"])
    hn, pn = acked(hub), acked(peer)
    hu = num(r["hub_cpu_ns"]) / 1e3 / hn if hn else nan
    pu = num(r["peer_cpu_ns"]) / 1e3 / pn if pn else nan
    shape = r["label"][len("shape-"):]
    print("%-9s | %s | %s | %5.2f %6.2f | %6.1f %8.1f | %5s %s"
          % (shape, fmt(h), fmt(p), r50, r99, hu, pu, r["fatal"], verdict(hub)))
    if shape == "groups" and not r50 <= 1.2:
        missed.append("shape groups: acknowledgement p50 %.2f times the peer's (target at most 1.2)" % r50)
if shape_rows:
    print("(CPU per record over the whole row, each side from its simulator's first call to its end)")

ceiling_rows = [r for r in rows if r["kind"] == "rate" and r["label"] == "ceiling"]
if ceiling_rows:
    print()
    print("Ceiling: 51 links, the simulator's load, NoPairSlots 3 x the rate; kept up: p99 under 2 ms, nothing unanswered")
    print(" rec/s slots |   hub p50    p99     max unans |  peer p50    p99     max unans | hub  peer")
    best = {"hub": 0, "peer": 0}
    for r in ceiling_rows:
        hub, peer = load(r["dir"] + "/hub.json"), load(r["dir"] + "/peer.json")
        h, p = stats(hub, "ackRoundTripMs"), stats(peer, "ackRoundTripMs")
        rate = round(float(r["calls"]) * 3)
        def kept(summary, s):
            rec = summary["records"] if summary else {}
            return bool(s) and s["p99"] < 2 and rec.get("unanswered", 1) == 0 and rec.get("rejected", 1) == 0
        hk, pk = kept(hub, h), kept(peer, p)
        un = lambda summary: summary["records"].get("unanswered", "?") if summary else "?"
        if hk: best["hub"] = max(best["hub"], rate)
        if pk: best["peer"] = max(best["peer"], rate)
        print("%6d %5s | %s %5s | %s %5s | %-4s %s" % (rate, r["slots"], fmt(h), un(hub), fmt(p), un(peer),
              "yes" if hk else "no", "yes" if pk else "no"))
    print("Ceiling of the hub %d records/s, of the peer %d records/s (%.2f x)"
          % (best["hub"], best["peer"], ratio(best["hub"], best["peer"])))
    if not ratio(best["hub"], best["peer"]) >= 0.8:
        missed.append("ceiling: the hub's %d records/s is %.2f times the peer's %d (target at least 0.8)"
                      % (best["hub"], ratio(best["hub"], best["peer"]), best["peer"]))

print()
for r in rows:
    hub = load(r["dir"] + "/hub.json")
    if r["kind"] == "forward":
        f = stats(hub, "forwardDelayAfterNoPair1Ms")
        n = f["count"] if f else 0
        print("Forward delay after NoPair1 (51 links, %d rec/s, NoPair1 %s s, NoPair2 %s s): %s ms (p50 p99 max), %d forwards, %s"
              % (round(float(r["calls"]) * 3), r["nopair1"], r["nopair2"], fmt(f).strip(), n, verdict(hub)))
        if not f or f["max"] > 1100:
            missed.append("forward delay after NoPair1: max %s ms (target within 1100 ms)" % ("%.0f" % f["max"] if f else "?"))
    if r["kind"] == "rate" and r["label"] == "capacity":
        peer = load(r["dir"] + "/peer.json")
        h, p = stats(hub, "ackRoundTripMs"), stats(peer, "ackRoundTripMs")
        share = num(r["hub_calls_cpu_ns"]) / 1e9 / num(r["calls_wall"]) * 100 if num(r["calls_wall"]) > 0 else nan
        rej = rejects(hub)
        fwd = hub.get("forwarding", {}) if hub else {}
        findings = len(hub.get("findings", [])) if hub else 0
        mb = int(r["vmhwm_kb"]) / 1024.0
        r99 = ratio(h and h["p99"], p and p["p99"])
        print("Capacity (NoPairSlots %s, 51 links, %d rec/s for %s s, NoPair1 %s s, NoPair2 %s s):"
              % (r["slots"], round(float(r["calls"]) * 3), r["seconds"], r["nopair1"], r["nopair2"]))
        print("  hub ack %s ms, peer %s ms (p50 p99 max): p99 %.2f times the peer's" % (fmt(h).strip(), fmt(p).strip(), r99))
        print("  %s FATAL lines, %s rejects, %d records acknowledged of %s written; forwards: %s must arrive, %s must not, %s not judged;"
              % (r["fatal"], "no count of" if rej is None else rej, acked(hub),
                 hub["records"]["written"] if hub else "?", fwd.get("mustArrive", "?"), fwd.get("mustNotArrive", "?"),
                 fwd.get("notJudged", "?")))
        print("  %d findings, %s; %.1f %% of a core while calls are made; peak memory %.1f MB"
              % (findings, verdict(hub), share, mb))
        tag = "capacity row"
        if int(r["fatal"]) > 0:
            missed.append("%s: %s FATAL lines (target none)" % (tag, r["fatal"]))
        if rej is None or rej > 0:
            missed.append("%s: %s rejects (target none)" % (tag, "uncounted" if rej is None else rej))
        if verdict(hub) != "PASSED":
            missed.append("%s: the simulator's checks failed (%s)" % (tag, "; ".join(hub["failedChecks"]) if hub else "no summary"))
        if not r99 <= 2:
            missed.append("%s: acknowledgement p99 %.2f times the peer's (target at most 2)" % (tag, r99))
        if not share < 25:
            missed.append("%s: %.1f %% of a core (target under 25 %%)" % (tag, share))
        if not mb < 80:
            missed.append("%s: peak memory %.1f MB (target under 80 MB)" % (tag, mb))
    if r["kind"] == "idle":
        share = num(r["idle_cpu_ns"]) / 1e9 / num(r["idle_wall"]) * 100
        rej = rejects(hub)
        print("Idle with the array full: %.2f %% of a core over %.1f s (%d records acknowledged, %s rejects, %s FATAL lines:"
              " 1000 waiting, the rest refused)"
              % (share, num(r["idle_wall"]), acked(hub), "no count of" if rej is None else rej, r["fatal"]))
        if not share < 1:
            missed.append("idle with 1000 waiting: %.2f %% of a core (target under 1 %%)" % share)
peak = max([int(r["vmhwm_kb"] or 0) for r in rows if r["label"] not in ("capacity", "ceiling")] or [0])
if peak:
    print("Peak memory of the hub (VmHWM, largest of the rows but capacity): %.1f MB" % (peak / 1024.0))
    if peak / 1024.0 >= 80:
        missed.append("peak memory %.1f MB (target under 80 MB)" % (peak / 1024.0))
print()
if missed:
    print("Targets missed:")
    for m in missed:
        print("  " + m)
else:
    print("Every target met.")
print("Raw figures: " + sys.argv[1])
EOF
