#!/usr/bin/env bash
# Fuzzes the framing of what ZENT servers send for a while (default 60 s) with
# AddressSanitizer, UBSan and LeakSanitizer; a difference from the reference
# reading, a crash or a leak ends it with a failure status and the input in
# build-fuzz/. Builds in build-fuzz/ with clang, the fuzz target only.
#
#   fuzz-framing.sh [seconds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
seconds="${1:-60}"
"$top/scripts/install-deps.sh"

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZENTHUB_FUZZ=ON -DZENTHUB_TESTS=OFF -DZENTHUB_BENCH=OFF >/dev/null
cmake --build build-fuzz --target FuzzServerFraming --parallel "${ZENTHUB_JOBS:-$(nproc)}"

# New inputs go to the first directory; the seeds in fuzz/corpus-framing (frames
# under, at and over the 64 KiB bound, whole and split) stay as committed.
corpus=build-fuzz/corpus-framing
mkdir -p "$corpus"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  build-fuzz/fuzz/FuzzServerFraming -artifact_prefix=build-fuzz/ -max_total_time="$seconds" -print_final_stats=1 \
  "$corpus" fuzz/corpus-framing
