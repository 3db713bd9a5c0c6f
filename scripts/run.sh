#!/usr/bin/env bash
# Builds Umbralux in Release (in build-release/, installing what the build needs)
# and runs the demo. Arguments are passed to the program, for example:
#   scripts/run.sh --display=terminal
# It has a folder of its own, so it and scripts/test.sh (in build/) can follow each
# other in any order without undoing each other's build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/deps.sh "${BUILD_PACKAGES[@]}"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DUMBRALUX_TESTS=OFF -DUMBRALUX_SANITIZE=OFF \
  -DUMBRALUX_FUZZ=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target umbralux
exec ./build-release/umbralux "$@"
