#!/usr/bin/env bash
# The demo's layers cross-built for another processor (in build-TARGET/) and tested
# under qemu-user: the unit tests of the arithmetic and of everything that draws, the
# golden frames (the chosen frames; the 100000-frame run is left to the native
# builds), and a 2000-frame headless run of the program (tests/web/run_hashes: every
# frame's hashes, then the text screen's and the console's), which must print what
# the native build in build/ prints, line for line. The death tests (suites named
# *DeathTest) are left out: their fork under qemu-user can hang on a busy machine,
# and they run natively.
#   scripts/test-cross.sh aarch64   64-bit ARM (g++-aarch64-linux-gnu, qemu-aarch64)
#   scripts/test-cross.sh armhf     32-bit ARM with hardware floating point, as
#                                   Raspberry Pi OS runs (g++-arm-linux-gnueabihf,
#                                   qemu-arm)
#   scripts/test-cross.sh i686      32-bit x86 (g++-i686-linux-gnu, qemu-i386)
# Each builds build/'s run_hashes too if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
usage="usage: bash scripts/test-cross.sh aarch64|armhf|i686"
[[ $# -ge 1 ]] || usage_error "which processor?"
[[ $# -eq 1 ]] || usage_error "unknown argument $2"
source scripts/packages.sh
case "$1" in
  aarch64) toolchain=aarch64-linux-gnu emulator=qemu-aarch64 packages=("${AARCH64_PACKAGES[@]}") ;;
  armhf) toolchain=arm-linux-gnueabihf emulator=qemu-arm packages=("${ARMHF_PACKAGES[@]}") ;;
  i686) toolchain=i686-linux-gnu emulator=qemu-i386 packages=("${I686_PACKAGES[@]}") ;;
  *) usage_error "unknown processor $1" ;;
esac
target=$1
bash scripts/deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${CROSS_PACKAGES[@]}" "${packages[@]}"

dir=build-$target
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain.cmake" -DUMBRALUX_CORE_ONLY=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -E 'HundredThousandFrames|DeathTest'

# The native build's hashes of the same frames.
if [[ ! -x build/tests/web/run_hashes ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target run_hashes
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/umbralux-$target.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=2000
build/tests/web/run_hashes "$frames" >"$work/native.txt"
"$emulator" -L "/usr/$toolchain" "$dir/tests/web/run_hashes" "$frames" >"$work/$target.txt"
[[ $(grep -c '^[0-9]' "$work/native.txt") -eq $frames ]] || { echo "test-cross.sh: the native run printed no $frames frames" >&2; exit 1; }
if ! cmp -s "$work/native.txt" "$work/$target.txt"; then
  echo "test-cross.sh: the frame hashes on $target differ from the native build's; first difference:" >&2
  diff "$work/native.txt" "$work/$target.txt" | head -n 4 >&2
  exit 1
fi
echo "test-cross.sh: $frames frames, the same hashes on $target as on $(uname -m)"
