#!/usr/bin/env bash
# Fuzzes the framing of what ZENT servers send for a while (default 60 s) with
# AddressSanitizer, UBSan and LeakSanitizer. Usage: scripts/fuzz-framing.sh [seconds]
# Builds in build-fuzz/ with clang; installs clang and its libFuzzer runtime when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZENTHUB_FUZZ=ON -DZENTHUB_TESTS=OFF -DZENTHUB_BENCH=OFF >/dev/null
cmake --build build-fuzz --target FuzzServerFraming -j"${JOBS:-6}"

# A few frames to start from: a heartbeat, records, a split frame, junk before STX.
corpus=build-fuzz/corpus-framing
mkdir -p "$corpus"
printf '\x03\x02H\x03' >"$corpus/heartbeat"
printf '\x08\x02ab\x03\x02cd\x03' >"$corpus/two-records"
printf '\x03\x02ab\x02c\x03' >"$corpus/split"
printf '\x05\r\x02ab\x03' >"$corpus/junk-first"
printf '\x01\x02\xc0a\x02\x03' >"$corpus/long-frame"

ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  build-fuzz/fuzz/FuzzServerFraming -artifact_prefix=build-fuzz/ -max_total_time="$seconds" -print_final_stats=1 "$corpus"
