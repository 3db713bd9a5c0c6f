#!/usr/bin/env bash
# Builds Umbralux (installing what the build needs) and runs the demo.
# Arguments are passed to the program, for example: scripts/run.sh --display=terminal
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/deps.sh "${BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUMBRALUX_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec ./build/umbralux "$@"
