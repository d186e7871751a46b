#!/usr/bin/env bash
# Builds the Debian packages and checks them in a clean Debian 12 chroot, as a
# site installs them: the user and /var/lib/zenthub with a fresh configuration
# file, the unit accepted by systemd-analyze, the service command run by hand
# as the zenthub user answering a notify socket with READY=1 and WATCHDOG=1 and
# stopping in order on SIGTERM, an existing configuration kept on reinstall,
# and /var/lib/zenthub left in place on removal. Needs root and the Debian
# mirror; the chroot is kept in $ZENTHUB_CHROOT (made on the first run).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
root="${ZENTHUB_CHROOT:-/var/tmp/zenthub-bookworm}"
mirror="${ZENTHUB_MIRROR:-http://deb.debian.org/debian}"
[ "$(id -u)" -eq 0 ] || { echo "check-package: run as root (chroot, dpkg)" >&2; exit 2; }

step() { echo "== $*"; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

step "building the packages"
"$top/scripts/install-deps.sh"
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
"$top/scripts/build.sh"
(cd "$top/build" && cpack -G DEB >/dev/null)
deb="$(ls "$top"/build/zenthub_*_amd64.deb)"

if [ ! -x "$root/usr/bin/apt-get" ]; then
    step "making a Debian 12 chroot in $root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
fi
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
# A site's Debian 12 has systemd, whose units the verification reads.
if [ ! -e "$root/lib/systemd/system/sysinit.target" ]; then
    in_root apt-get update -qq
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd >/dev/null
fi
cleanup() {
    [ -n "${hub_pid:-}" ] && kill "$hub_pid" 2>/dev/null || true
    umount "$root/proc" 2>/dev/null || true
}
trap cleanup EXIT

step "installing $(basename "$deb")"
in_root dpkg --purge zenthub >/dev/null 2>&1 || true
rm -rf "$root/var/lib/zenthub"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
in_root getent passwd zenthub >/dev/null || fail "no zenthub user"
in_root getent group zenthub >/dev/null || fail "no zenthub group"
[ -f "$root/var/lib/zenthub/zenthubsys.mdb" ] || fail "no fresh zenthubsys.mdb"
zenthub_uid="$(in_root id -u zenthub)"
[ "$(stat -c %u "$root/var/lib/zenthub/zenthubsys.mdb")" = "$zenthub_uid" ] || fail "zenthubsys.mdb not owned by zenthub"
in_root sh -c 'ldd /usr/bin/zenthubd' | grep -q Widgets && fail "zenthubd needs the widget libraries"

step "systemd-analyze verify"
out="$(systemd-analyze verify --root="$root" /lib/systemd/system/zenthub.service 2>&1)" || fail "$out"
[ -z "$out" ] || fail "$out"

step "the unit's ExecStart by hand as the zenthub user"
exec_start="$(sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/zenthub.service")"
sock="$root/run/zenthub-notify.sock"
rm -f "$sock" "$root/tmp/notify.log"
/usr/bin/python3 - "$sock" "$root/tmp/notify.log" <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o666)
s.settimeout(60)
with open(sys.argv[2], "a") as log:
    try:
        while True:
            log.write(s.recv(4096).decode() + "\n"); log.flush()
    except socket.timeout:
        pass
PY
listener=$!
sleep 0.5
chroot "$root" /usr/sbin/runuser -u zenthub -- /usr/bin/env -i NOTIFY_SOCKET=/run/zenthub-notify.sock \
    PATH=/usr/bin:/bin sh -c "cd /var/lib/zenthub && exec $exec_start" >"$root/tmp/hub.out" 2>&1 &
hub_pid=$!
for _ in $(seq 1 60); do
    grep -q WATCHDOG=1 "$root/tmp/notify.log" 2>/dev/null && break
    sleep 0.5
done
grep -q READY=1 "$root/tmp/notify.log" || fail "no READY=1 (hub said: $(cat "$root/tmp/hub.out"))"
grep -q WATCHDOG=1 "$root/tmp/notify.log" || fail "no WATCHDOG=1"
kill -TERM "$(pgrep -u "$zenthub_uid" -x zenthubd)"
status=0
wait "$hub_pid" || status=$?
hub_pid=""
kill "$listener" 2>/dev/null || true
[ "$status" -eq 0 ] || fail "zenthubd ended with status $status on SIGTERM"
grep -q "Closing Log file" "$root"/var/lib/zenthub/LOGS/* || fail "no orderly shut-down in the log file"
grep -q STOPPING=1 "$root/tmp/notify.log" || fail "no STOPPING=1"

step "reinstall keeps an existing configuration"
sqlite3 "$root/var/lib/zenthub/zenthubsys.mdb" "UPDATE StartUp SET Key_Data='SITE-KEPT' WHERE Key_Description='EmailToName'"
in_root dpkg -i "/tmp/$(basename "$deb")" >/dev/null
[ "$(sqlite3 "$root/var/lib/zenthub/zenthubsys.mdb" "SELECT Key_Data FROM StartUp WHERE Key_Description='EmailToName'")" = SITE-KEPT ] \
    || fail "reinstall replaced zenthubsys.mdb"

step "removal leaves /var/lib/zenthub"
in_root dpkg -r zenthub >/dev/null
[ -f "$root/var/lib/zenthub/zenthubsys.mdb" ] || fail "removal took /var/lib/zenthub"
echo "check-package: all checks passed"
