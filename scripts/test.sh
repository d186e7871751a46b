#!/usr/bin/env bash
# Installs, builds and runs every test twice: a release build with warnings as
# errors in ./build, then a Debug build with Qt's and the standard library's
# assertions, AddressSanitizer and UBSan in ./build-debug. The store cases start
# a private PostgreSQL cluster per build and stop it afterwards. The soak runs
# (label soak) run in the release build only. --long adds a 5 minute soak
# (scripts/soak.sh) after the release tests. Between the two builds the framing
# is fuzzed for a minute (scripts/fuzz-framing.sh, clang, in ./build-fuzz).
# Other arguments go to both ctest runs.
#
#   test.sh [--long] [CTEST_ARGUMENTS...]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
long=0
args=()
for arg in "$@"; do
  if [ "$arg" = --long ]; then long=1; else args+=("$arg"); fi
done
set -- "${args[@]}"
"$top/scripts/install-deps.sh"
jobs="${ZENTHUB_JOBS:-$(nproc)}"
# One compiler cache for both builds and for every checkout under the same top.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTHUB_WERROR=ON >/dev/null
cmake --build "$top/build" --parallel "$jobs"
rm -f "$top/build/ha-figures.tsv"
(cd "$top/build" && ctest --output-on-failure --parallel "$jobs" --timeout 600 "$@")
# The switch figures of the two-machine test, one line per case (when it ran).
[ ! -s "$top/build/ha-figures.tsv" ] || {
  echo "Two-machine switch figures:"
  printf 'case\trun\tgap_ms\tfirst_forward_ms\tforward_gap_ms\tacked_never_forwarded\tdue_from_first\tforwards_twice\tpacket_ids_twice\tstored\tresult\n'
  cat "$top/build/ha-figures.tsv"
}
if [ $long -eq 1 ]; then
  ZENTHUB_BIN="$top/build/zenthub" ZENTHUB_SIM_BIN="$top/build/zenthub-sim" \
    "$top/scripts/soak.sh" --duration 300 --base-port 18600 --workdir "$top/build/soak/long"
fi
ZENTHUB_JOBS="$jobs" "$top/scripts/fuzz-framing.sh" 60

cmake -S "$top" -B "$top/build-debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTHUB_WERROR=ON \
  -DZENTHUB_SANITIZE=ON -DZENTHUB_BENCH=OFF >/dev/null
cmake --build "$top/build-debug" --parallel "$jobs"
# The soak runs measure the hub under load, and the two-machine test (label ha) holds
# the hub to its switch times; under the sanitizers they would measure those.
(cd "$top/build-debug" && ctest --output-on-failure --parallel "$jobs" --timeout 900 -LE 'soak|ha' "$@")
