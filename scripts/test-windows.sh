#!/usr/bin/env bash
# The Windows build (scripts/windows.sh) tested under Debian's wine64, headless, in a
# wine prefix of its own inside build-windows/: the unit tests of the demo's layers
# cross-built with GoogleTest from Debian's sources (the arithmetic, everything
# that draws, the golden frames, and the death tests: the real-arithmetic faults
# end as run-time errors 207, 200 and 205 through the Windows host's exception
# handler); a 2000-frame headless run whose hashes of every frame must be the
# native build's; a run of the program whose dumped frames, GIF and console output
# must be the native program's byte for byte; Ctrl+C on the console ending a run
# through the exit chain (exit code 130, the GIF complete); what the build lacks
# (the terminal display, the FFmpeg formats) neither offered nor taken; the zip
# (scripts/windows.sh --zip), unpacked alone, runs; and the window under Xvfb: the scene at 4:3, Esc's exit screen in
# the window, a key closing it with exit code 0.
#   scripts/test-windows.sh           builds build/'s run_hashes and program too if needed
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
usage="usage: bash scripts/test-windows.sh"
[[ $# -eq 0 ]] || usage_error "unknown argument $1"
source scripts/packages.sh
bash scripts/deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
bash scripts/windows.sh --zip

dir=build-windows
export WINEPREFIX=$PWD/$dir/wine WINEDEBUG=-all WINEARCH=win64
# No window may appear on the caller's display: the window test has its own.
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot --init >/dev/null 2>&1 || true
fi
fail() { echo "test-windows.sh: $*" >&2; exit 1; }

# The unit tests.
cmake -S . -B "$dir/core" -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake -DUMBRALUX_CORE_ONLY=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir/core" -j"$(nproc)"
ctest --test-dir "$dir/core" --output-on-failure --no-tests=error -j"$(nproc)"

# The native build's program and hashes.
if [[ ! -x build/tests/web/run_hashes || ! -x build/umbralux ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target run_hashes umbralux
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/umbralux-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=2000
build/tests/web/run_hashes "$frames" >"$work/native.txt"
"$wine" "$dir/core/tests/web/run_hashes.exe" "$frames" | tr -d '\r' >"$work/windows.txt"
[[ $(grep -c '^[0-9]' "$work/native.txt") -eq $frames ]] || fail "the native run printed no $frames frames"
if ! cmp -s "$work/native.txt" "$work/windows.txt"; then
  echo "test-windows.sh: the frame hashes differ from the native build's; first difference:" >&2
  diff "$work/native.txt" "$work/windows.txt" | head -n 4 >&2
  exit 1
fi
echo "test-windows.sh: $frames frames, the same hashes on Windows as natively"

# The program itself: dumps, a GIF and the console's output as the native program's.
cp "$dir/umbralux.exe" "$dir/SDL2.dll" "$work/"
(cd "$work" && "$wine" ./umbralux.exe --display=headless --frames=300 --dump=windows-frames --record=windows.gif \
   >windows.out) || fail "the headless run ended with $?"
(cd "$work" && "$OLDPWD/build/umbralux" --display=headless --frames=300 --dump=native-frames --record=native.gif \
   >native.out)
[[ $(find "$work/windows-frames" -name 'frame-*.png' | wc -l) -eq 300 ]] || fail "the run dumped no 300 frames"
diff -r "$work/native-frames" "$work/windows-frames" >/dev/null || fail "the dumped frames differ from the native program's"
cmp -s "$work/native.gif" "$work/windows.gif" || fail "the GIF differs from the native program's"
cmp -s "$work/native.out" "$work/windows.out" || fail "the console's output differs from the native program's"
echo "test-windows.sh: 300 dumped frames, the GIF and the exit screen are the native program's byte for byte"

# Ctrl+C on the console ends the run through the exit chain: 128 + SIGINT, and the
# GIF has its trailer. Wine has a console only on a terminal, so the run is made
# under script(1)'s.
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/console_event.exe" tests/windows/console_event.cpp
set +e
(cd "$work" && script -qec "$wine ./console_event.exe 1500 umbralux.exe --display=headless --hz=70 --record=stopped.gif" \
   /dev/null </dev/null >event.out)
code=$?
set -e
[[ $code -eq 130 ]] || fail "Ctrl+C did not end the run with exit code 130 but $code: $(tr -d '\r' <"$work/event.out")"
[[ -s "$work/stopped.gif" && $(tail -c 1 "$work/stopped.gif" | od -An -tx1 | tr -d ' ') == 3b ]] ||
  fail "the GIF of the run ended by Ctrl+C is not complete"
gif_frames=$(identify "$work/stopped.gif" | wc -l)
[[ $gif_frames -ge 10 ]] || fail "the GIF of the run ended by Ctrl+C holds $gif_frames images"
echo "test-windows.sh: Ctrl+C ended the run with exit code 130 and a complete GIF of $gif_frames images"

# The download holds what the program needs: unpacked on its own, it runs.
version=$(sed -n 's/^project(Umbralux VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=umbralux-$version-windows-x86_64
unzip -q "$dir/$name.zip" -d "$work/unpacked"
for file in umbralux.exe SDL2.dll README.txt licences/umbralux.txt licences/SDL2.txt licences/libpng.txt \
            licences/giflib.txt licences/zlib.txt licences/font.txt; do
  [[ -s "$work/unpacked/$name/$file" ]] || fail "the zip has no $file"
done
# Umbralux's licence is the source tree's, in Windows' line endings.
sed 's/$/\r/' LICENSE | cmp -s - "$work/unpacked/$name/licences/umbralux.txt" ||
  fail "the zip's licences/umbralux.txt is not LICENSE"
(cd "$work/unpacked/$name" && "$wine" ./umbralux.exe --display=headless --frames=300 >zip.out) ||
  fail "the program from the zip ended with $?"
cmp -s "$work/native.out" "$work/unpacked/$name/zip.out" || fail "the program from the zip wrote another exit screen"
echo "test-windows.sh: the zip's program runs on its own"

# The window under a virtual X server (wine draws its windows there): the scene at
# 4:3, Esc brings the exit screen into the window (its output is no console), a key
# closes it, and the program ends with 0.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# Wine's processes take the display their wine server started with: a new one.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
(cd "$work" && exec "$wine" ./umbralux.exe --display=window >window.out 2>window.err) &
program=$!
# Up to 30 s a step.
source scripts/window-check.sh
check_window "$program" 150
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
unset DISPLAY
echo "test-windows.sh: the window showed the scene at ${width}x$height, Esc the exit screen, a key closed it"

# What the Windows build lacks (the terminal display, the FFmpeg formats) is not
# offered by --help (--text=terminal is standard output, not that display), and asking
# for it is refused at the start with a line that
# says so; --version lists it as not in this build.
help=$("$wine" "$work/umbralux.exe" --help | tr -d '\r')
for lacked in 'display=auto|window|terminal' '--colors' '.mp4 (' '.webm (' '.mkv ('; do
  [[ $help != *"$lacked"* ]] || fail "--help offers $lacked"
done
[[ $help == *'.gif ('* ]] || fail "--help does not offer .gif"
"$wine" "$work/umbralux.exe" --version | tr -d '\r' | grep -q '^not in this build: the terminal display' ||
  fail "--version does not say that the terminal display is not in this build"
for args in --display=terminal --record=x.mp4 --record=x.WEBM; do
  set +e
  (cd "$work" && "$wine" ./umbralux.exe --display=headless --frames=3 $args >/dev/null 2>"$work/lacked.err")
  code=$?
  set -e
  [[ $code -eq 2 ]] && grep -q 'this build has no' "$work/lacked.err" ||
    fail "$args: exit code $code, $(cat "$work/lacked.err")"
  [[ ! -e $work/x.mp4 && ! -e $work/x.WEBM ]] || fail "$args left a file"
done
echo "test-windows.sh: all passed"
