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
configured=$(cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DUMBRALUX_TESTS=OFF \
  -DUMBRALUX_SANITIZE=OFF -DUMBRALUX_FUZZ=OFF)
# CMake's line of what the build includes (and what a missing library leaves out),
# shown when it is new: on the first run, and when it has changed.
includes=$(sed -n 's/^-- \(Umbralux includes: .*\|  (no .*\)$/\1/p' <<<"$configured")
if [[ "$includes" != "$(cat build-release/umbralux-includes.txt 2>/dev/null)" ]]; then
  echo "$includes"
  echo "$includes" >build-release/umbralux-includes.txt
fi
# The whole build: the program, and its manual page and icon for cmake --install.
cmake --build build-release -j"$(nproc)"
exec ./build-release/umbralux "$@"
