#!/usr/bin/env bash
# The demo's layers built for 64-bit ARM (g++-aarch64-linux-gnu, in build-aarch64/)
# and tested under qemu-user: the unit tests of the arithmetic and of everything that
# draws, the golden frames (the chosen frames; the 100000-frame run is left to the
# native builds), and a 2000-frame headless run of the program (tests/web/run_hashes:
# every frame's hashes, then the text screen's and the console's), which must print
# what the native build in build/ prints, line for line. The death tests (suites
# named *DeathTest) are left out: their fork under qemu-user can hang on a busy
# machine, and they run natively.
#   scripts/test-aarch64.sh           builds build/'s run_hashes too if needed
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
usage="usage: bash scripts/test-aarch64.sh"
[[ $# -eq 0 ]] || usage_error "unknown argument $1"
source scripts/packages.sh
bash scripts/deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${CROSS_PACKAGES[@]}"

dir=build-aarch64
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DUMBRALUX_CORE_ONLY=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -E 'HundredThousandFrames|DeathTest'

# The native build's hashes of the same frames.
if [[ ! -x build/tests/web/run_hashes ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target run_hashes
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/umbralux-aarch64.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=2000
build/tests/web/run_hashes "$frames" >"$work/native.txt"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$dir/tests/web/run_hashes" "$frames" >"$work/aarch64.txt"
[[ $(grep -c '^[0-9]' "$work/native.txt") -eq $frames ]] || { echo "test-aarch64.sh: the native run printed no $frames frames" >&2; exit 1; }
if ! cmp -s "$work/native.txt" "$work/aarch64.txt"; then
  echo "test-aarch64.sh: the frame hashes differ from the native build's; first difference:" >&2
  diff "$work/native.txt" "$work/aarch64.txt" | head -n 4 >&2
  exit 1
fi
echo "test-aarch64.sh: $frames frames, the same hashes on aarch64 as on $(uname -m)"
