#!/usr/bin/env bash
# Installs, builds and runs the hub in a working directory (default ./hub-work),
# creating its zenthubsys.mdb on the first run. With a display the window opens;
# without one the hub runs headless. Further arguments go to zenthub.
# ZENTHUB_JOBS limits the parallel jobs of the build (scripts/build.sh).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
workdir="${ZENTHUB_WORKDIR:-$top/hub-work}"
mkdir -p "$workdir"
[ -f "$workdir/zenthubsys.mdb" ] || "$top/build/zenthub" --workdir "$workdir" --init-config
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$top/build/zenthub" --workdir "$workdir" "$@"
fi
exec "$top/build/zenthub" --headless --workdir "$workdir" "$@"
