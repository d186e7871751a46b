#!/usr/bin/env bash
# A private PostgreSQL cluster for the store tests and benchmarks.
#
#   pgcluster.sh start DIR [DATABASE]  create the cluster in DIR when it has none,
#                                      start it, create DATABASE when missing, and
#                                      print the export lines for ZENTHUB_PG_HOST
#                                      (the socket directory) and ZENTHUB_PG_DB
#   pgcluster.sh stop DIR              stop it (fast: clients are cut off)
#   pgcluster.sh status DIR            exit 0 while it runs
#
# The server listens only on the socket directory DIR/socket (no TCP) and trusts
# the local socket, so nothing here holds a password. The database superuser is
# the user who runs this script, so clients connect as themselves. With
# PGCLUSTER_LISTEN=ADDRESS (in 198.51.100.0/24, the range tests give their own
# network namespaces; start the script inside the namespace that has it) a new
# cluster also listens on ADDRESS port 5432 and trusts clients from that range.
# Run as root,
# the server itself runs as an unprivileged user (postgres when it exists,
# otherwise a system user zenthubpg is created). Messages go to standard error;
# standard output carries only the export lines.
set -euo pipefail

usage() {
    echo "usage: $0 start DIR [DATABASE] | stop DIR | status DIR" >&2
    exit 2
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
database=${3:-}

find_bindir() {
    if [ -n "${PGBIN:-}" ]; then
        echo "$PGBIN"
        return
    fi
    local candidate
    candidate=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -n "$candidate" ] && [ -x "$candidate/initdb" ]; then
        echo "$candidate"
        return
    fi
    if command -v pg_ctl >/dev/null 2>&1; then
        dirname "$(command -v pg_ctl)"
        return
    fi
    echo "pgcluster: no PostgreSQL server binaries found (set PGBIN)" >&2
    exit 1
}

bindir=$(find_bindir)
client_user=$(id -un)

run_user=""
if [ "$(id -u)" -eq 0 ]; then
    if id -u postgres >/dev/null 2>&1; then
        run_user=postgres
    else
        if ! id -u zenthubpg >/dev/null 2>&1; then
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin zenthubpg
        fi
        run_user=zenthubpg
    fi
fi

# Runs a server command as the server's user.
as_server() {
    if [ -n "$run_user" ]; then
        runuser -u "$run_user" -- "$@"
    else
        "$@"
    fi
}

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
data=$dir/data
socket=$dir/socket
logfile=$dir/server.log
# The server's user may not be able to enter the caller's working directory.
cd "$dir"

is_running() {
    [ -f "$data/PG_VERSION" ] && as_server "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1
}

init_cluster() {
    if [ -n "$run_user" ]; then
        chmod 0755 "$dir"
        if ! runuser -u "$run_user" -- test -x "$dir"; then
            echo "pgcluster: $run_user cannot reach $dir; give its parent directories o+x" >&2
            exit 1
        fi
    fi
    mkdir -p "$data" "$socket"
    chmod 0700 "$data"
    if [ -n "$run_user" ]; then
        chown "$run_user" "$data" "$socket"
        touch "$logfile"
        chown "$run_user" "$logfile"
    fi
    as_server "$bindir/initdb" -D "$data" -U "$client_user" -E UTF8 --locale=C \
        --auth-local=trust --auth-host=reject >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    local listen=""
    if [ -n "${PGCLUSTER_LISTEN:-}" ]; then
        if ! [[ "$PGCLUSTER_LISTEN" =~ ^198\.51\.100\.[0-9]{1,3}$ ]]; then
            echo "pgcluster: PGCLUSTER_LISTEN '$PGCLUSTER_LISTEN' is not in 198.51.100.0/24" >&2
            exit 2
        fi
        listen=$PGCLUSTER_LISTEN
        echo "host all all 198.51.100.0/24 trust" >>"$data/pg_hba.conf"
    fi
    # Private test cluster: no TCP unless asked, durability traded for speed.
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '$listen'
unix_socket_directories = '$socket'
unix_socket_permissions = 0777
max_connections = 40
shared_buffers = 16MB
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
}

start_cluster() {
    [ -f "$data/PG_VERSION" ] || init_cluster
    if ! is_running; then
        as_server "$bindir/pg_ctl" -D "$data" -l "$logfile" -w -t 60 start >/dev/null || {
            tail -n 20 "$logfile" >&2 || true
            exit 1
        }
    fi
    if [ -n "$database" ]; then
        if ! [[ "$database" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
            echo "pgcluster: database name '$database' is not a plain identifier" >&2
            exit 2
        fi
        local found
        found=$("$bindir/psql" -h "$socket" -d postgres -tAc \
            "SELECT 1 FROM pg_database WHERE datname = '$database'")
        if [ "$found" != "1" ]; then
            "$bindir/createdb" -h "$socket" "$database"
        fi
    fi
    echo "export ZENTHUB_PG_HOST=$socket"
    if [ -n "$database" ]; then
        echo "export ZENTHUB_PG_DB=$database"
    fi
}

stop_cluster() {
    if is_running; then
        as_server "$bindir/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null
    fi
}

case "$command" in
start) start_cluster ;;
stop) stop_cluster ;;
status) is_running ;;
*) usage ;;
esac
