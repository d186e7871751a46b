#!/usr/bin/env bash
# Configures and builds into ./build (Ninja; ZENTHUB_JOBS parallel jobs, all cores
# the machine offers when it is not set).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "${ZENTHUB_JOBS:-$(nproc)}"
