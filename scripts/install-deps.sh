#!/usr/bin/env bash
# Installs the Debian 12 packages the hub and its tests need (with sudo when not root).
set -euo pipefail
# prometheus gives promtool and chromium the browser for the status page tests; clang and
# its libFuzzer runtime build the fuzz target; keepalived, iproute2 and curl the two-machine
# test in network namespaces.
packages=(
  cmake ninja-build g++ pkg-config ccache clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  unixodbc tdsodbc libqt6sql6-odbc
  postgresql python3-aiosmtpd sqlite3 libsqlite3-dev
  fonts-dejavu-core
  prometheus chromium
  libsystemd-dev systemd dpkg-dev
  keepalived iproute2 curl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
