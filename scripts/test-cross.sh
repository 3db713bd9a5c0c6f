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
#                                   qemu-arm), and the whole program too
#   scripts/test-cross.sh i686      32-bit x86 (g++-i686-linux-gnu, qemu-i386 as a
#                                   Pentium II, without SSE)
# Each builds build/'s run_hashes too if needed.
#
# For armhf the whole program is built as well (in build-armhf-program/), with the
# window and the video recordings, against Debian's own armhf libraries (installed
# beside this machine's, see cmake/arm-linux-gnueabihf.cmake): it must have them
# all, offer what the native program offers, record under qemu-arm an FFV1 video
# whose frames are the native program's pixel for pixel and H.264 and VP9 videos
# that FFmpeg reads, and show its window on a virtual X server (the scene at 4:3,
# Esc's exit screen, a key closing it with exit code 0).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
usage="usage: bash scripts/test-cross.sh aarch64|armhf|i686"
[[ $# -ge 1 ]] || usage_error "which processor?"
[[ $# -eq 1 ]] || usage_error "unknown argument $2"
source scripts/packages.sh
program=no
cpu=()
case "$1" in
  aarch64) toolchain=aarch64-linux-gnu emulator=qemu-aarch64 packages=("${AARCH64_PACKAGES[@]}") ;;
  armhf) toolchain=arm-linux-gnueabihf emulator=qemu-arm packages=("${ARMHF_PACKAGES[@]}" "${ARMHF_PROGRAM_PACKAGES[@]}")
         program=yes ;;
  # A Pentium II, an i686 without SSE, as the toolchain file's emulator.
  i686) toolchain=i686-linux-gnu emulator=qemu-i386 packages=("${I686_PACKAGES[@]}") cpu=(-cpu pentium2) ;;
  *) usage_error "unknown processor $1" ;;
esac
target=$1
bash scripts/deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${CROSS_PACKAGES[@]}" "${packages[@]}"
# The programs run on the cross packages' C library (qemu-user's -L), except where
# Debian's own C library for that architecture is installed, as for armhf's whole
# program: then on that one (the toolchain file says why).
run=("$emulator" "${cpu[@]}" -L "/usr/$toolchain")
[[ $program == no ]] || run=("$emulator" "${cpu[@]}")
fail() { echo "test-cross.sh: $*" >&2; exit 1; }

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
"${run[@]}" "$dir/tests/web/run_hashes" "$frames" >"$work/$target.txt"
[[ $(grep -c '^[0-9]' "$work/native.txt") -eq $frames ]] || fail "the native run printed no $frames frames"
if ! cmp -s "$work/native.txt" "$work/$target.txt"; then
  echo "test-cross.sh: the frame hashes on $target differ from the native build's; first difference:" >&2
  diff "$work/native.txt" "$work/$target.txt" | head -n 4 >&2
  exit 1
fi
echo "test-cross.sh: $frames frames, the same hashes on $target as on $(uname -m)"
[[ $program == yes ]] || exit 0

# The whole program, beside the native one.
if [[ ! -x build/umbralux ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target umbralux
fi
native=$PWD/build/umbralux
cmake -S . -B "$dir-program" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain.cmake" -DUMBRALUX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.txt"
grep -q 'window display: yes, GIF recording (--record): yes, video recording (--record=.mp4 .webm .mkv): yes' \
  "$work/configure.txt" || fail "the $target program would lack a part: $(grep 'Umbralux includes' "$work/configure.txt")"
cmake --build "$dir-program" -j"$(nproc)" --target umbralux
cross=$PWD/$dir-program/umbralux
needed=$("$toolchain-readelf" -d "$cross" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in libSDL2-2.0.so.0 libavformat.so libavcodec.so libswscale.so libavutil.so libpng16.so.16 libgif.so; do
  grep -q "^${library//./\\.}" <<<"$needed" || fail "the $target program does not link $library: $needed"
done
[[ "$("${run[@]}" "$cross" --version)" == "$("$native" --version)" ]] ||
  fail "the $target program's --version differs from the native one's: $("${run[@]}" "$cross" --version)"

# Recordings: FFV1 holds the frames exactly, so its pictures must be the native
# program's; the lossy formats must be videos FFmpeg reads, as long as the native ones.
for format in mkv:300 mp4:100 webm:100; do
  extension=${format%:*}
  (cd "$work" && "${run[@]}" "$cross" --display=headless --frames="${format#*:}" --record="cross.$extension" \
     </dev/null >cross.out) || fail "the $target program's .$extension run ended with $?"
  (cd "$work" && "$native" --display=headless --frames="${format#*:}" --record="native.$extension" \
     </dev/null >native.out)
  cmp -s "$work/native.out" "$work/cross.out" || fail "the $target program's .$extension run wrote another exit screen"
done
pictures() { ffmpeg -v error -i "$1" -f framemd5 -pix_fmt bgr0 - | grep -v '^#'; }
pictures "$work/native.mkv" >"$work/native.mkv.md5"
pictures "$work/cross.mkv" >"$work/cross.mkv.md5" || fail "FFmpeg cannot read the $target program's FFV1 video"
[[ -s "$work/native.mkv.md5" ]] || fail "FFmpeg read no frames from the native FFV1 video"
cmp -s "$work/native.mkv.md5" "$work/cross.mkv.md5" ||
  fail "the $target program's FFV1 video holds other pictures than the native one's"
video() { ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$1"; }
for format in mp4:h264 webm:vp9; do
  extension=${format%:*}
  shown=$(video "$work/cross.$extension") || fail "FFmpeg cannot read the $target program's .$extension"
  [[ "$shown" == "$(video "$work/native.$extension")" && "$shown" == "${format#*:},"* ]] ||
    fail "the $target program's .$extension: $shown (native: $(video "$work/native.$extension"))"
done
echo "test-cross.sh: the $target program links SDL2 and FFmpeg, and its recordings are the native program's" \
  "($(wc -l <"$work/cross.mkv.md5") FFV1 frames the same)"

# The window on a virtual X server: qemu-user runs the program's X client like any.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY
(cd "$work" && exec "${run[@]}" "$cross" --display=window </dev/null >window.out 2>window.err) &
window_run=$!
# Up to 60 s a step: the program starts slowly under qemu-user.
source scripts/window-check.sh
check_window "$window_run" 300
echo "test-cross.sh: the $target program's window showed the scene at ${width}x$height, Esc the exit screen," \
  "a key closed it"
