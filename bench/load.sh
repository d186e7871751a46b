#!/usr/bin/env bash
# Load benchmark of the headless hub on loopback, bounded (about four minutes,
# about a minute and a half with --quick). Prints, in one table:
#  - the acknowledgement round trip (p50/p99/max) of the hub and, side by side,
#    of MinimalAckPeer (a bare QTcpSocket per link that answers each frame with
#    STX ACK ETX), both under the same load: two simulators with the same seed
#    run at the same time, one against each, so both see the same machine;
#  - at 1, 10 and 51 links and rising record rates up to the array's capacity
#    of about 1000 / (NoPair2 + 1) records a second (NoPair1 0, NoPair2 1 s,
#    store and e-mail off);
#  - the hub's CPU time per record and its share of one core while calls are
#    made (from /proc/<pid>/stat), its peak memory (VmHWM) and its FATAL lines;
#  - the forward delay of C packets after NoPair1 (51 links, NoPair1 1 s,
#    NoPair2 3 s, a fifth of the R records lost);
#  - the hub's idle CPU with the array full (1000 packets waiting, NoPair1 and
#    NoPair2 600 s) over 10 s.
#
#   load.sh [--quick] [--duration S] [--rates LIST] [--links LIST] [--base-port P] [--workdir DIR]
#
# --rates is records a second, comma-separated (default 50,150,300,510: the last
# is 51 links x 10 records a second); --links likewise (default 1,10,51).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
duration=10; rates="50,150,300,510"; link_counts="1,10,51"; base=21000; work=""; idle_seconds=10
usage() { sed -n '18p' "$0" | sed 's/^# *//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) duration=4; rates="50,510"; idle_seconds=5; shift; continue ;;
  esac
  [ $# -ge 2 ] || usage
  case "$1" in
    --duration) duration="$2" ;;
    --rates) rates="$2" ;;
    --links) link_counts="$2" ;;
    --base-port) base="$2" ;;
    --workdir) work="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ "$duration" =~ ^[0-9]+$ ]] && [ "$duration" -ge 1 ] && [ "$duration" -le 120 ] \
  || { echo "load.sh: --duration needs 1 to 120 s" >&2; exit 2; }
[[ "$rates" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "load.sh: --rates needs a comma list of records a second" >&2; exit 2; }
[[ "$link_counts" =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "load.sh: --links needs a comma list" >&2; exit 2; }
[[ "$base" =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 60000 ] || { echo "load.sh: bad --base-port" >&2; exit 2; }
IFS=, read -r -a rate_list <<<"$rates"
IFS=, read -r -a link_list <<<"$link_counts"
for n in "${link_list[@]}"; do
  [ "$n" -ge 1 ] && [ "$n" -le 51 ] || { echo "load.sh: links must be 1 to 51" >&2; exit 2; }
done
for r in "${rate_list[@]}"; do
  [ "$r" -ge 1 ] && [ "$r" -le 3000 ] || { echo "load.sh: rates must be 1 to 3000 records a second" >&2; exit 2; }
done

hub="$top/build/zenthubd"; sim="$top/build/zenthub-sim"; peer="$top/build/bench/MinimalAckPeer"
[ -x "$hub" ] && [ -x "$sim" ] && [ -x "$peer" ] || "$top/scripts/build.sh"
if [ -z "$work" ]; then work="$(mktemp -d "${TMPDIR:-/tmp}/zenthub-load.XXXXXX")"; else mkdir -p "$work"; work="$(cd "$work" && pwd)"; fi
ticks_per_s=$(getconf CLK_TCK)
outputs=2

pids=()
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
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT

now() { date +%s.%N; }
cpu_ticks() { local s; read -r -a s < "/proc/$1/stat"; echo $((s[13] + s[14])); }
# Waits (at most $3 s) for a line with text $2 in file $1.
wait_for_line() {
  local deadline=$((SECONDS + $3))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
fatal_lines() { cat "$1/hub.out" "$1"/LOGS/* 2>/dev/null | grep -c 'FATAL' || true; }

results="$work/results.tsv"
: >"$results"
row=0

# run_row KIND LINKS CALLS_PER_S NOPAIR1 NOPAIR2 [extra simulator options...]
# KIND: rate (hub and peer side by side), forward (hub only) or idle.
run_row() {
  local kind="$1" links="$2" calls="$3" nopair1="$4" nopair2="$5"
  shift 5
  row=$((row + 1))
  local dir="$work/row$row" port=$((base + row * 300))
  local hub_servers=$((port + 1)) hub_outputs=$((port + 101)) peer_servers=$((port + 201))
  mkdir -p "$dir/hub" "$dir/peer"
  "$top/scripts/sim-workdir.sh" "$dir/hub" --servers "$links" --server-port $hub_servers --outputs $outputs \
    --output-port $hub_outputs --nopair1 "$nopair1" --nopair2 "$nopair2" --hub "$hub" >/dev/null
  local common=(--servers "$links" --nopair1 "$nopair1" --nopair2 "$nopair2" --rate "$calls" --seed $((row * 7919))
                --start-wait 30 "$@")
  [ "$kind" = idle ] || common+=(--duration "$duration")

  "$sim" "${common[@]}" --server-port $hub_servers --clients $outputs --output-port $hub_outputs \
    --json "$dir/hub.json" >"$dir/hub-sim.txt" 2>"$dir/hub-sim.log" &
  local sim_hub=$!; pids+=($sim_hub)
  local sim_peer=""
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
    "$peer" --links "$links" --port $peer_servers --seconds $((duration + 90)) >"$dir/peer.out" 2>&1 &
    pids+=($!)
  fi

  # The counting starts with the calls, after the hub's start and connects.
  local t0 w0 t1 w1 t2 w2 idle_ticks="" idle_wall=""
  wait_for_line "$dir/hub-sim.log" "calls start" 40 || echo "load.sh: row $row: the calls did not start" >&2
  t0=$(cpu_ticks $hub_pid); w0=$(now)
  wait_for_line "$dir/hub-sim.log" "calls made" $((duration + 60)) || true
  t1=$(cpu_ticks $hub_pid); w1=$(now)
  if [ "$kind" = idle ]; then
    # The last records settle; then nothing but the timers and heartbeats run.
    sleep 1
    t1=$(cpu_ticks $hub_pid); w1=$(now)
    sleep "$idle_seconds"
    t2=$(cpu_ticks $hub_pid); w2=$(now)
    idle_ticks=$((t2 - t1)); idle_wall=$(awk -v a="$w1" -v b="$w2" 'BEGIN { print b - a }')
  fi
  local call_ticks=$((t1 - t0)) call_wall
  call_wall=$(awk -v a="$w0" -v b="$w1" 'BEGIN { print b - a }')
  local status=0
  wait $sim_hub || status=$?
  t2=$(cpu_ticks $hub_pid); w2=$(now)
  [ -z "$sim_peer" ] || wait "$sim_peer" || true
  local hwm
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$hub_pid/status")
  stop_all
  local fatal
  fatal=$(fatal_lines "$dir/hub")
  # kind links calls nopair1 nopair2 ticks_to_end ticks_calls wall_calls vmhwm_kb fatal sim_status idle_ticks idle_wall dir
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$links" "$calls" "$nopair1" "$nopair2" \
    $((t2 - t0)) "$call_ticks" "$call_wall" "$hwm" "$fatal" "$status" \
    "${idle_ticks:--}" "${idle_wall:--}" "$dir" >>"$results"
  echo "load.sh: row $row done ($kind, $links links, $calls calls/s)" >&2
}

echo "load.sh: $(nproc) cores; working directory $work; $duration s of calls per row" >&2
for links in "${link_list[@]}"; do
  for records in "${rate_list[@]}"; do
    calls=$(awk -v r="$records" 'BEGIN { printf "%.4f", r / 3 }')
    run_row rate "$links" "$calls" 0 1 --heartbeat 10
  done
done
# Forward delay: 30 calls (90 records) a second inside the capacity of NoPair2 3 s.
run_row forward 51 30 1 3 --drop-r 0.2
# 334 calls are 1002 records: 1000 fill the array, the last two are refused (FATAL).
idle_calls=100
run_row idle 3 $idle_calls 600 600 --calls 334 --drain $((idle_seconds + 4)) --drop-r 0 --unpaired 0 --t-disabled 0

/usr/bin/python3 - "$results" "$ticks_per_s" "$(nproc)" <<'EOF'
import json, sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
tick = 1.0 / float(sys.argv[2])
cores = sys.argv[3]

def load(path):
    try:
        return json.load(open(path))
    except (OSError, ValueError):
        return None

def stats(summary, key):
    if not summary:
        return None
    s = summary[key]
    return s if s["count"] > 0 else None

def fmt(s):
    return "      none measured " if not s else "%6.2f %6.2f %7.2f" % (s["p50"], s["p99"], s["max"])

missed = []
print("ZENTHub load benchmark: %s cores; store off; loopback" % cores)
print()
print("Acknowledgement round trip (ms), NoPair1 0 s, NoPair2 1 s, capacity about 500 records/s")
print("links  rec/s |   hub p50    p99     max |  peer p50    p99     max | p50 x  p99 x | CPU us/rec  %core | VmHWM MB FATAL sim")
peak = 0
for kind, links, calls, np1, np2, ticks, cticks, cwall, hwm, fatal, status, iticks, iwall, d in rows:
    peak = max(peak, int(hwm or 0))
    if kind != "rate":
        continue
    hub, peer = load(d + "/hub.json"), load(d + "/peer.json")
    h, p = stats(hub, "ackRoundTripMs"), stats(peer, "ackRoundTripMs")
    acked = hub["records"]["acknowledged"] if hub else 0
    secs = hub["callSeconds"] if hub else 0
    cpu = int(ticks) * tick
    per = cpu / acked * 1e6 if acked else float("nan")
    share = int(cticks) * tick / float(cwall) * 100 if float(cwall) > 0 else float("nan")
    rate = round(float(calls) * 3)
    r50 = h["p50"] / p["p50"] if h and p and p["p50"] > 0 else float("nan")
    r99 = h["p99"] / p["p99"] if h and p and p["p99"] > 0 else float("nan")
    verdict = "PASSED" if hub and hub["passed"] else "FAILED"
    print("%5s %6d | %s | %s | %5.2f %6.2f | %10.1f %6.1f | %8.1f %5s %s"
          % (links, rate, fmt(h), fmt(p), r50, r99, per, share, int(hwm) / 1024.0, fatal, verdict))
    tag = "%s links x %d rec/s" % (links, rate)
    if not (r50 <= 2 and r99 <= 2):
        missed.append("%s: acknowledgement p50/p99 %.2f/%.2f times the peer's (target at most 2)" % (tag, r50, r99))
    if links == "51" and rate >= 510 and not (h and h["p99"] < 5):
        missed.append("%s: acknowledgement p99 %s ms (target under 5 ms)" % (tag, "%.2f" % h["p99"] if h else "?"))
    if int(fatal) > 0:
        missed.append("%s: %s FATAL lines" % (tag, fatal))
    if rate >= 500 and share >= 25:
        missed.append("%s: %.1f %% of a core (target under 25 %%)" % (tag, share))
    if verdict != "PASSED":
        missed.append("%s: the simulator's checks failed (%s)" % (tag, "; ".join(hub["failedChecks"]) if hub else "no summary"))
print("(CPU per record: the hub's CPU time from the first call to the end of the drain (the last packets leave the")
print(" array), divided by the acknowledged records; %core: its CPU time while the calls are made, over that wall time)")
print()
for kind, links, calls, np1, np2, ticks, cticks, cwall, hwm, fatal, status, iticks, iwall, d in rows:
    hub = load(d + "/hub.json")
    if kind == "forward":
        f = stats(hub, "forwardDelayAfterNoPair1Ms")
        n = f["count"] if f else 0
        print("Forward delay after NoPair1 (51 links, %d rec/s, NoPair1 %s s, NoPair2 %s s): %s ms (p50 p99 max), %d forwards, %s"
              % (round(float(calls) * 3), np1, np2, fmt(f).strip(), n, "PASSED" if hub and hub["passed"] else "FAILED"))
        if not f or f["max"] > 1100:
            missed.append("forward delay after NoPair1: max %s ms (target within 1100 ms)" % ("%.0f" % f["max"] if f else "?"))
    if kind == "idle":
        share = int(iticks) * tick / float(iwall) * 100
        acked = hub["records"]["acknowledged"] if hub else 0
        print("Idle with the array full: %.2f %% of a core over %.1f s (%d records acknowledged, %s FATAL lines:"
              " 1000 waiting, the rest refused)" % (share, float(iwall), acked, fatal))
        if share >= 1:
            missed.append("idle with 1000 waiting: %.2f %% of a core (target under 1 %%)" % share)
print("Peak memory of the hub (VmHWM, largest of all rows): %.1f MB" % (peak / 1024.0))
if peak / 1024.0 >= 80:
    missed.append("peak memory %.1f MB (target under 80 MB)" % (peak / 1024.0))
print()
if missed:
    print("Targets missed:")
    for m in missed:
        print("  " + m)
else:
    print("Every target met.")
EOF
