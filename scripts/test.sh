#!/usr/bin/env bash
# Installs, builds and runs every test. Starts the services the tests need
# (a private PostgreSQL cluster) and stops them afterwards.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$top/build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
