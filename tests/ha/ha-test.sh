#!/usr/bin/env bash
# Two hub machines behind keepalived, in network namespaces on one bridge:
#
#   ha-test.sh [--build DIR] [--runs N] [--figures FILE] [--keep] [CASE...]
#
# CASE is death (the active machine's hub and keepalived SIGKILLed at once),
# stall (its hub SIGSTOPped, then SIGCONT, and stopped by its own notify
# script), planned (its keepalived SIGTERMed) or return (death, then the first
# machine comes back and stays backup); all four by default, each N times
# (1). One line of figures per run goes to standard output (and to FILE).
#
# Namespaces: ${p}sw holds the bridge; ${p}a and ${p}b are the hub machines
# (198.51.100.11 and .12, the virtual address .100); ${p}f plays the field: the
# simulator's upstream servers listen on .20 and its dispatch clients connect
# to the virtual address (one process, since the judge needs both ends); ${p}s
# holds the store, one private PostgreSQL cluster on .5. No other address is
# used. Everything made is removed at the end, also on failure or interrupt;
# --keep keeps the run directories (logs) of passing runs too.
#
# Exit 0 when every run met its targets, 1 otherwise, 77 when it cannot run
# here (not root, no ip netns).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/tests/ha

build=$top/build
runs=1
figures=""
keep=0
cases=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --figures) figures=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    death | stall | planned | return) cases+=("$1"); shift ;;
    *) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
[ ${#cases[@]} -gt 0 ] || cases=(death stall planned return)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "ha-test: --runs needs a whole number" >&2; exit 2; }

skip() {
    echo "ha-test: SKIPPED: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces and keepalived"
command -v ip >/dev/null 2>&1 && ip netns list >/dev/null 2>&1 || skip "ip netns is not available"
for tool in keepalived curl sqlite3 psql; do
    command -v "$tool" >/dev/null 2>&1 || { echo "ha-test: FAILED: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
hub=$build/zenthubd
sim=$build/zenthub-sim
[ -x "$hub" ] && [ -x "$sim" ] || { echo "ha-test: FAILED: no $hub or $sim; build first" >&2; exit 1; }

id=$(( $$ % 100000 ))
p=zh$id
sw=${p}sw
net=198.51.100
vip=$net.100
declare -A address=([a]=$net.11 [b]=$net.12 [f]=$net.20 [s]=$net.5)
# keepalived checks that no one but root can change its scripts, so the run
# directories live in the build tree; PostgreSQL's own user must reach its
# directory, so that one is in /tmp.
work=$build/tests/ha-run/$id
pgdir=/tmp/zenthub-ha-$id
made_namespaces=()
# Listing works without the right to make one (a container without CAP_SYS_ADMIN).
if ! ip netns add "${p}probe" 2>/dev/null; then
    skip "ip netns is not available (cannot make a network namespace here)"
fi
ip netns del "${p}probe"
failures=0
say() { echo "ha-test: $*" >&2; }

# Everything this script started runs inside its namespaces: ending what is
# left there and removing them leaves nothing behind.
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local ns pid
    kill_in() {
        for pid in $(ip netns pids "$1" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null || true
        done
    }
    for ns in "${made_namespaces[@]}"; do
        [ "$ns" = "${p}s" ] || kill_in "$ns"
    done
    if [ -d "$pgdir" ]; then
        bash "$top/tests/store/pgcluster.sh" stop "$pgdir" >/dev/null 2>&1 || true
        rm -rf "$pgdir"
    fi
    for ns in "${made_namespaces[@]}"; do
        kill_in "$ns"
    done
    for ns in "${made_namespaces[@]}"; do
        ip netns del "$ns" 2>/dev/null || true
    done
    if [ "$status" -eq 0 ] && [ "$keep" -eq 0 ]; then
        rm -rf "$work"
        rmdir "$build/tests/ha-run" 2>/dev/null || true
    elif [ -d "$work" ]; then
        say "logs kept in $work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the network -----------------------------------------------------------

make_namespace() {
    ip netns add "$1"
    made_namespaces+=("$1")
    ip -n "$1" link set lo up
}

make_network() {
    make_namespace "$sw"
    ip -n "$sw" link add br0 type bridge
    ip -n "$sw" link set br0 up
    local m
    for m in a b f s; do
        make_namespace "$p$m"
        ip -n "$sw" link add name "port-$m" type veth peer name eth0 netns "$p$m"
        ip -n "$sw" link set dev "port-$m" master br0 up
        ip -n "$p$m" addr add "${address[$m]}/24" dev eth0
        ip -n "$p$m" link set eth0 up
    done
}

# --- the store ---------------------------------------------------------------

start_store() {
    mkdir -p "$pgdir"
    ip netns exec "${p}s" env PGCLUSTER_LISTEN="${address[s]}" \
        bash "$top/tests/store/pgcluster.sh" start "$pgdir" >/dev/null
    pgsocket=$pgdir/socket
}

# --- one machine ---------------------------------------------------------------

# The working directory of machine $1 for database $2: both machines get theirs
# from this one function, so their files must compare equal.
make_workdir() {
    local dir=$1 database=$2
    bash "$top/scripts/sim-workdir.sh" "$dir" --servers 3 --server-port 2700 --outputs 2 --output-port 2800 \
        --nopair1 2 --nopair2 6 --status-port 8470 --hub "$hub" >/dev/null
    sqlite3 -bail "$dir/zenthubsys.mdb" <<SQL
UPDATE ZENTServer SET Address = '${address[f]}', Store = 'Y';
UPDATE StartUp SET Key_Data = '0.0.0.0' WHERE Key_Description = 'OutputBindAddress';
UPDATE StartUp SET Key_Data = 'PostgreSQL' WHERE Key_Description = 'SQLDriver';
UPDATE StartUp SET Key_Data = '${address[s]}' WHERE Key_Description = 'SQLServerLoc';
UPDATE StartUp SET Key_Data = '$database' WHERE Key_Description = 'SQLCatalog';
UPDATE StartUp SET Key_Data = 'True' WHERE Key_Description = 'SQLEnabled';
UPDATE StartUp SET Key_Data = '5' WHERE Key_Description = 'SQLRetryPeriod';
SQL
    [ "$(sqlite3 "$dir/zenthubsys.mdb" "SELECT count(*) FROM StartUp WHERE Key_Description IN
        ('SQLDriver', 'SQLServerLoc', 'SQLCatalog', 'SQLEnabled', 'SQLRetryPeriod')")" = 5 ]
}

# The packaged example with this machine's interface, the virtual address and
# the packaged script beside it.
fill_keepalived() {
    local mdir=$1
    install -m 0755 "$top/packaging/ha/zenthub-ha" "$mdir/zenthub-ha"
    sed -e "s#@INTERFACE@#eth0#" -e "s#@VIRTUAL_ADDRESS@#$vip/24#" \
        -e "s#/usr/local/sbin/zenthub-ha#$mdir/zenthub-ha#" \
        "$top/packaging/ha/keepalived.conf" >"$mdir/keepalived.conf"
    grep -q '@[A-Z_]*@' "$mdir/keepalived.conf" && { say "keepalived.conf still has a placeholder"; return 1; }
    return 0
}

start_keepalived() {
    local m=$1 mdir=$rundir/$1
    rm -f "$mdir/keepalived.pid" "$mdir/vrrp.pid"
    ip netns exec "$p$m" env \
        ZENTHUB_HA_START="$here/hubctl.sh start $mdir" \
        ZENTHUB_HA_STOP="$here/hubctl.sh stop $mdir" \
        ZENTHUB_HA_KILL="$here/hubctl.sh kill $mdir" \
        ZENTHUB_HA_STATE_FILE="$mdir/state" \
        ZENTHUB_HA_LOGGER="$here/hubctl.sh log $mdir" \
        keepalived --vrrp --dont-fork --log-console --log-detail --use-file "$mdir/keepalived.conf" \
        --pid "$mdir/keepalived.pid" --vrrp_pid "$mdir/vrrp.pid" >>"$mdir/keepalived.log" 2>&1 &
    echo $! >"$mdir/keepalived.main"
}

state_of() { cat "$rundir/$1/state" 2>/dev/null || true; }

# Waits up to $2 seconds for $1 to succeed.
wait_for() {
    local what=$1 limit=$2 i
    for ((i = 0; i < limit * 10; i++)); do
        eval "$what" && return 0
        sleep 0.1
    done
    return 1
}

pid_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

stop_pid() {
    local pid=$1
    pid_alive "$pid" || return 0
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || true
    wait_for "! pid_alive $pid" 20 || kill -KILL "$pid" 2>/dev/null || true
}

# --- one run -------------------------------------------------------------------

fail() {
    say "FAILED: $kind run $run: $*"
    run_failed=1
}

json() { /usr/bin/python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))" "$rundir/sim.json" "$1"; }

run_case() {
    kind=$1 run=$2
    rundir=$work/$kind-$run
    run_failed=0
    local database=ha_${case}_$run m
    mkdir -p "$rundir"
    # Both machines on the network, neither holding the pair's address.
    for m in a b; do
        ip -n "$sw" link set dev "port-$m" up
        ip -n "$p$m" addr del "$vip/24" dev eth0 2>/dev/null || true
    done
    createdb -h "$pgsocket" "$database"
    psql -q -h "$pgsocket" -d "$database" -v ON_ERROR_STOP=1 -f "$top/sql/postgresql.sql" >/dev/null
    for m in a b; do
        mkdir -p "$rundir/$m"
        echo "$hub" >"$rundir/$m/hub.bin"
        make_workdir "$rundir/$m/work" "$database"
        fill_keepalived "$rundir/$m"
        if ! ip netns exec "$p$m" keepalived --config-test --use-file "$rundir/$m/keepalived.conf" \
            >"$rundir/$m/config-test.log" 2>&1; then
            fail "keepalived --config-test refuses the filled-in example: $(tail -n 3 "$rundir/$m/config-test.log")"
            return
        fi
    done
    if ! "$hub" --compare-config "$rundir/a/work/zenthubsys.mdb" "$rundir/b/work/zenthubsys.mdb" >"$rundir/compare.log"; then
        fail "the two machines' files differ: $(head -n 3 "$rundir/compare.log")"
        return
    fi

    local duration=45
    ip netns exec "${p}f" "$sim" --servers 3 --server-port 2700 --clients 2 --output-port 2800 \
        --listen-address "${address[f]}" --connect-address "$vip" --nopair1 2 --nopair2 6 \
        --rate 10 --duration "$duration" --start-wait 60 --drop-r 0.3 --duplicates 0 --late-r 0 \
        --heartbeat 5 --seed $((run * 7919 + ${#case})) --failover --json "$rundir/sim.json" \
        >"$rundir/sim.out" 2>"$rundir/sim.err" &
    local sim_pid=$!

    start_keepalived a
    wait_for '[ "$(state_of a)" = MASTER ]' 20 || fail "machine a did not become active"
    start_keepalived b
    wait_for '[ "$(state_of b)" = BACKUP ]' 20 || fail "machine b did not start as backup"
    wait_for "grep -q 'calls start' '$rundir/sim.err'" 60 || fail "the simulator's calls did not start"
    sleep 10
    [ "$(state_of a)" = MASTER ] && [ "$(state_of b)" = BACKUP ] || fail "the roles changed before the case began"

    local hub_a
    hub_a=$(cat "$rundir/a/hub.pid" 2>/dev/null || true)
    if [ -z "$hub_a" ]; then
        fail "machine a runs no hub"
        return
    fi
    say "$kind run $run: acting on machine a (hub $hub_a)"
    case "$kind" in
    death | return)
        # A machine that dies says nothing more: off the network first, then
        # its processes killed, keepalived's VRRP process before its parent (whose
        # end would make it leave in order).
        ip -n "$sw" link set dev port-a down
        kill -KILL "$(cat "$rundir/a/vrrp.pid")" "$hub_a" "$(cat "$rundir/a/keepalived.pid")"
        ;;
    stall) kill -STOP "$hub_a" ;;
    planned) kill -TERM "$(cat "$rundir/a/keepalived.pid")" ;;
    esac
    wait_for '[ "$(state_of b)" = MASTER ]' 20 || fail "machine b did not become active"
    case "$kind" in
    stall)
        wait_for '[ "$(state_of a)" != MASTER ]' 20 || fail "machine a kept the active role with a stalled hub"
        sleep 3
        kill -CONT "$hub_a" 2>/dev/null || true
        wait_for "! pid_alive $hub_a" 20 || fail "the resumed hub of machine a did not stop"
        grep -q "kill: SIGKILL to hub $hub_a" "$rundir/a/hubctl.log" \
            || fail "the hub of machine a was not stopped by its notify script"
        grep -q "state FAULT: killing the hub" "$rundir/a/ha.log" || fail "no FAULT line in machine a's log"
        ;;
    planned)
        wait_for "! pid_alive $(cat "$rundir/a/keepalived.main")" 20 || fail "keepalived of machine a did not end"
        wait_for "! pid_alive $hub_a" 20 || fail "the hub of machine a did not stop"
        grep -q "state STOP: stopping the hub" "$rundir/a/ha.log" || fail "no STOP line in machine a's log"
        ;;
    return)
        sleep 8
        # It starts again as after a reboot: no address of the pair, no state.
        ip -n "$p"a addr del "$vip/24" dev eth0 2>/dev/null || true
        rm -f "$rundir/a/state"
        ip -n "$sw" link set dev port-a up
        start_keepalived a
        wait_for '[ "$(state_of a)" = BACKUP ]' 20 || fail "machine a did not come back as backup"
        sleep 10
        [ "$(state_of a)" = BACKUP ] && [ "$(state_of b)" = MASTER ] || fail "machine a took the active role again"
        ;;
    esac

    local sim_status=0
    wait "$sim_pid" || sim_status=$?
    for m in a b; do
        stop_pid "$(cat "$rundir/$m/keepalived.main" 2>/dev/null || true)"
        stop_pid "$(cat "$rundir/$m/hub.pid" 2>/dev/null || true)"
    done
    [ -s "$rundir/sim.json" ] || { fail "the simulator wrote no summary (status $sim_status)"; return; }
    [ "$sim_status" -eq 0 ] || fail "the simulator's checks failed: $(grep FAILED "$rundir/sim.out" | head -n 3 | tr '\n' ' ')"

    local twice_ids
    twice_ids=$(psql -At -h "$pgsocket" -d "$database" -c \
        "SELECT count(*) FROM (SELECT packetid FROM zent000data GROUP BY packetid HAVING count(*) > 1) AS t")
    local stored
    stored=$(psql -At -h "$pgsocket" -d "$database" -c "SELECT count(*) FROM zent000data")
    local switches gap first forward_gap lost due twice judged one_hub from to
    switches=$(json 'len(d["switch"]["switches"])')
    one_hub=$(json 'len(d["switch"]["gapsOfOneHub"])')
    lost=$(json 'd["switch"]["ackedNeverForwarded"]')
    due=$(json 'd["switch"]["dueFromEarlierHubs"]')
    twice=$(json 'd["switch"]["forwardsTwice"]')
    judged=$(json 'd["forwarding"]["mustArrive"]')
    if [ "$switches" -ge 1 ]; then
        gap=$(json 'd["switch"]["switches"][0]["ackGapMs"]')
        first=$(json 'd["switch"]["switches"][0]["firstForwardAfterMs"]')
        forward_gap=$(json 'd["switch"]["switches"][0]["forwardGapMs"]')
        from=$(json 'd["switch"]["switches"][0]["from"]')
        to=$(json 'd["switch"]["switches"][0]["to"]')
    else
        gap=-1 first=-1 forward_gap=-1 from="" to=""
    fi
    local limit=5000
    [ "$kind" = planned ] && limit=2000
    [ "$switches" -eq 1 ] || fail "$switches switches between hubs, not one"
    [ "$from" = "${address[a]}" ] && [ "$to" = "${address[b]}" ] || fail "the switch went from '$from' to '$to'"
    [ "$gap" -ge 0 ] && [ "$gap" -le "$limit" ] || fail "gap ${gap} ms, more than $limit ms"
    [ "$one_hub" -eq 0 ] || fail "$one_hub gaps without a switch (a second interruption)"
    [ "$twice" -eq 0 ] || fail "$twice forwards arrived twice"
    [ "$twice_ids" -eq 0 ] || fail "$twice_ids packet numbers used twice in the store"
    [ "$judged" -gt 0 ] || fail "no forward after the switch was judged"
    grep -q "state MASTER: starting the hub" "$rundir/b/ha.log" || fail "no MASTER line in machine b's log"

    local line
    line=$(printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s' "$kind" "$run" "$gap" "$first" "$forward_gap" \
        "$lost" "$due" "$twice" "$twice_ids" "$stored" "$([ "$run_failed" -eq 0 ] && echo passed || echo FAILED)")
    echo "$line"
    [ -z "$figures" ] || echo "$line" >>"$figures"
    [ "$run_failed" -eq 0 ] || failures=$((failures + 1))
    [ "$run_failed" -ne 0 ] || [ "$keep" -eq 1 ] || rm -rf "$rundir"
}

say "network namespaces ${p}*: bridge, machines a and b, field, store"
mkdir -p "$work"
make_network
start_store
printf 'case\trun\tgap_ms\tfirst_forward_ms\tforward_gap_ms\tacked_never_forwarded\tdue_from_first\tforwards_twice\tpacket_ids_twice\tstored\tresult\n'
for case in "${cases[@]}"; do
    for ((run = 1; run <= runs; run++)); do
        run_case "$case" "$run"
    done
done
if [ "$failures" -gt 0 ]; then
    say "$failures runs missed their targets"
    exit 1
fi
say "every run met its targets"
