#!/usr/bin/env bash
# Installs, builds and runs every test twice: a release build with warnings as
# errors in ./build, then a Debug build with Qt's and the standard library's
# assertions, AddressSanitizer and UBSan in ./build-debug. The store cases start
# a private PostgreSQL cluster per build and stop it afterwards. Arguments go to
# both ctest runs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
jobs="${ZENTHUB_JOBS:-$(nproc)}"
# One compiler cache for both builds and for every checkout under the same top.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTHUB_WERROR=ON >/dev/null
cmake --build "$top/build" --parallel "$jobs"
(cd "$top/build" && ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@")

cmake -S "$top" -B "$top/build-debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTHUB_WERROR=ON \
  -DZENTHUB_SANITIZE=ON -DZENTHUB_BENCH=OFF >/dev/null
cmake --build "$top/build-debug" --parallel "$jobs"
(cd "$top/build-debug" && ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@")
