#!/usr/bin/env bash
# Makes a working directory for a hub that talks to zenthub-sim on loopback:
# a new zenthubsys.mdb with one ZENTServer row per simulated server, one
# HubOutput row per dispatch client, and the StartUp keys for the loopback
# outputs, the store and the e-mail sink.
#
#   sim-workdir.sh DIR [--servers N] [--server-port P] [--outputs M] [--output-port P]
#                      [--nopair1 S] [--nopair2 S] [--store FILE] [--smtp PORT]
#                      [--status-port P] [--hub PATH]
#
# Server i (from 0) listens on server-port + i, output j on output-port + j,
# as zenthub-sim numbers them. --store FILE turns storage on with the SQLite
# file FILE (made from sql/sqlite.sql); without it storage stays off.
# --smtp PORT sends e-mail to 127.0.0.1:PORT; without it e-mail stays off.
# --status-port P opens the status endpoint on 127.0.0.1:P; without it it stays off.
# An existing zenthubsys.mdb is never touched.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
number() { [[ "$2" =~ ^[0-9]+$ ]] || { echo "sim-workdir.sh: $1 needs a whole number, not '$2'" >&2; exit 2; }; }

[ $# -ge 1 ] || usage
dir="$1"; shift
servers=3; server_port=17001; outputs=2; output_port=17101; nopair1=2; nopair2=20
store=""; smtp=""; status_port=0; hub="$top/build/zenthub"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --servers) number "$1" "$2"; servers="$2" ;;
    --server-port) number "$1" "$2"; server_port="$2" ;;
    --outputs) number "$1" "$2"; outputs="$2" ;;
    --output-port) number "$1" "$2"; output_port="$2" ;;
    --nopair1) number "$1" "$2"; nopair1="$2" ;;
    --nopair2) number "$1" "$2"; nopair2="$2" ;;
    --store) store="$2" ;;
    --smtp) number "$1" "$2"; smtp="$2" ;;
    --status-port) number "$1" "$2"; status_port="$2" ;;
    --hub) hub="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[ "$servers" -le 51 ] && [ "$outputs" -le 21 ] || { echo "sim-workdir.sh: at most 51 servers and 21 outputs" >&2; exit 2; }
[ $((server_port + servers - 1)) -le 65535 ] && [ $((output_port + outputs - 1)) -le 65535 ] \
  || { echo "sim-workdir.sh: ports run past 65535" >&2; exit 2; }

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
if [ -e "$dir/zenthubsys.mdb" ]; then
  echo "sim-workdir.sh: $dir/zenthubsys.mdb exists already; it is left as it is" >&2
  exit 1
fi
"$hub" --workdir "$dir" --init-config >/dev/null

# Texts go into the SQL below as literals with their quotes doubled.
quote() { printf "'%s'" "${1//\'/\'\'}"; }
startup() {
  local key value
  key="$(quote "$1")"; value="$(quote "$2")"
  echo "UPDATE StartUp SET Key_Data = $value WHERE Key_Description = $key COLLATE NOCASE;"
  echo "INSERT INTO StartUp (Key_Description, Key_Data, Description) SELECT $key, $value, $(quote "$3")" \
       "WHERE NOT EXISTS (SELECT 1 FROM StartUp WHERE Key_Description = $key COLLATE NOCASE);"
}

store_flag=N; sql_enabled=False; email_flag=N; enable_email=False
if [ -n "$store" ]; then
  store="$(cd "$(dirname "$store")" && pwd)/$(basename "$store")"
  store_flag=Y; sql_enabled=True
fi
[ -n "$smtp" ] && { email_flag=Y; enable_email=True; }

{
  echo "BEGIN;"
  echo "DELETE FROM ZENTServer; DELETE FROM HubOutput;"
  for ((i = 0; i < servers; i++)); do
    printf "INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) VALUES ('SIM%02d', 'Y', '127.0.0.1', '%d', '%s', %d, 10, 600, 600, '%s', 'N');\n" \
      $((i + 1)) $((server_port + i)) "$store_flag" "$nopair1" "$email_flag"
  done
  for ((j = 0; j < outputs; j++)); do
    printf "INSERT INTO HubOutput (Description, Active, Port) VALUES ('OUT%02d', 'Y', '%d');\n" $((j + 1)) $((output_port + j))
  done
  startup OutputBindAddress 127.0.0.1 "Address the output ports listen on."
  startup NoPair2 "$nopair2" "Seconds a packet waits for the partners of its job."
  startup SQLDriver SQLite "Engine of the SQL store."
  startup SQLServerLoc "$store" "Where the SQL store is."
  startup SQLEnabled "$sql_enabled" "True to store packets and notifications."
  startup MailServer 127.0.0.1 "Host name or address of the SMTP mail server."
  startup EmailPort "${smtp:-25}" "TCP port of the SMTP mail server."
  startup EmailOut "operator@localhost" "Addresses the hub's e-mails go to."
  startup EmailFrom "zenthub@localhost" "Sender address of the hub's e-mails."
  startup EnableEmail "$enable_email" "True to send e-mail."
  startup StatusAddress 127.0.0.1 "Local address of the status endpoint."
  startup StatusPort "$status_port" "TCP port of the status endpoint; 0 switches it off."
  echo "COMMIT;"
} | sqlite3 -bail "$dir/zenthubsys.mdb"
mail=off
[ -n "$smtp" ] && mail="to 127.0.0.1:$smtp"
echo "$dir/zenthubsys.mdb: $servers servers from port $server_port, $outputs outputs from port $output_port," \
     "NoPair1 $nopair1 s, NoPair2 $nopair2 s, store ${store:-off}, e-mail $mail," \
     "status endpoint $([ "$status_port" -eq 0 ] && echo off || echo "on port $status_port")"
