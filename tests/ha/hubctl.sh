#!/usr/bin/env bash
# The hub commands of one test machine, given to the packaged notify script
# through its environment in place of systemctl:
#
#   hubctl.sh start MACHINEDIR   start zenthubd on MACHINEDIR/work unless it runs
#   hubctl.sh stop MACHINEDIR    SIGTERM to it (as systemctl stop would), then wait
#                                up to 10 s while it runs; a stopped (SIGSTOP) hub
#                                keeps the signal until it resumes
#   hubctl.sh kill MACHINEDIR    SIGKILL to it, also when it is stopped
#   hubctl.sh log MACHINEDIR TEXT   the system log line, into MACHINEDIR/ha.log
#
# MACHINEDIR/hub.bin names the hub; its pid goes to MACHINEDIR/hub.pid.
set -u
action=$1
dir=$2
pidfile=$dir/hub.pid
stamp() { date +%H:%M:%S.%3N; }
running() { [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

case "$action" in
start)
    if running; then
        echo "$(stamp) start: hub $(cat "$pidfile") runs already" >>"$dir/hubctl.log"
        exit 0
    fi
    setsid "$(cat "$dir/hub.bin")" --headless --quiet --workdir "$dir/work" >>"$dir/hub.out" 2>&1 </dev/null &
    echo $! >"$pidfile"
    echo "$(stamp) start: hub $!" >>"$dir/hubctl.log"
    ;;
stop)
    running || exit 0
    pid=$(cat "$pidfile")
    kill -TERM "$pid"
    echo "$(stamp) stop: SIGTERM to hub $pid" >>"$dir/hubctl.log"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || exit 0
        [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = T ] && exit 0
        sleep 0.1
    done
    ;;
kill)
    running || exit 0
    pid=$(cat "$pidfile")
    kill -KILL "$pid"
    echo "$(stamp) kill: SIGKILL to hub $pid" >>"$dir/hubctl.log"
    ;;
log)
    echo "$(stamp) ${3:-}" >>"$dir/ha.log"
    ;;
*)
    echo "usage: hubctl.sh start|stop|kill|log MACHINEDIR [TEXT]" >&2
    exit 2
    ;;
esac
