#!/usr/bin/env bash
# Umbralux for 64-bit Windows, cross-built with Debian's mingw-w64 (POSIX threads,
# x87 long double) into build-windows/umbralux.exe. The libraries Debian does not
# ship for mingw (SDL2, libpng, giflib) are built once from Debian's own source
# packages into build-windows/prefix/; zlib is Debian's libz-mingw-w64-dev. Video
# recording (FFmpeg) is left out of the Windows build.
#   scripts/windows.sh            builds build-windows/umbralux.exe (and SDL2.dll beside it)
#   scripts/windows.sh --zip      also makes build-windows/umbralux-VERSION-windows-x86_64.zip
# scripts/test-windows.sh runs the tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
source scripts/source-package.sh
usage="usage: bash scripts/windows.sh [--zip]"
make_zip=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --zip) make_zip=1 ;;
    -h | --help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) usage_error "unknown argument '$1'" ;;
  esac
  shift
done

source scripts/packages.sh
bash scripts/deps.sh "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

dir=build-windows
prefix=$PWD/$dir/prefix
jobs=$(nproc)
mkdir -p "$dir"
toolchain=$PWD/cmake/x86_64-w64-mingw32.cmake
host=x86_64-w64-mingw32

# The source packages, from the same Debian archive as the binary ones: a deb-src
# entry beside each deb entry of Debian's, written once.
source_entries=/etc/apt/sources.list.d/umbralux-deb-src.sources
need_sources() {
  [[ -f "$prefix/.built" ]] && return 1
  return 0
}
add_source_entries() {
  [[ -f "$source_entries" ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "windows.sh: the Windows libraries are built from Debian's source packages; run as root once" \
         "(to add a deb-src entry and fetch them)" >&2
    exit 1
  fi
  local entries
  # deb822 files: each stanza of Types: deb for Debian's archive, as deb-src.
  entries=$(for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" && "$file" != "$source_entries" ]] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /URIs:[^\n]*debian/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
  done)
  # One-line entries (sources.list, *.list).
  local lines
  lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
          awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' || true)
  if [[ -z "$entries" && -z "$lines" ]]; then
    echo "windows.sh: found no entry of Debian's archive in /etc/apt/sources.list(.d) to take the sources from" >&2
    exit 1
  fi
  printf '%s\n' "$entries" >"$source_entries"
  [[ -n "$lines" ]] && printf '%s\n' "$lines" >/etc/apt/sources.list.d/umbralux-deb-src.list
  apt-get -o DPkg::Lock::Timeout=600 update >/dev/null
}

build_libraries() {
  add_source_entries
  local sources=$dir/sources
  rm -rf "$sources" "$prefix"
  mkdir -p "$sources" "$prefix/lib/pkgconfig" "$prefix/include"
  # Each at the version of the native build's library where the archive still has
  # it (BUILD_PACKAGES has them installed), else the newest it has, else the release's.
  local binary source version
  for binary in libsdl2-dev libpng-dev libgif-dev; do
    read -r source version < <(source_package "$binary") || exit 1
    (cd "$sources" && { apt-get source -q "$source=$version" || apt-get source -q "$source" ||
                        apt-get source -q "$source/$(. /etc/os-release && echo "$VERSION_CODENAME")"; } \
      >>apt-source.log 2>&1) || {
      echo "windows.sh: apt-get source $source failed:" >&2; tail -n 5 "$sources/apt-source.log" >&2; exit 1; }
  done
  local sdl png gif
  sdl=$(find "$sources" -maxdepth 1 -type d -name 'libsdl2-*' | head -n 1)
  png=$(find "$sources" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
  gif=$(find "$sources" -maxdepth 1 -type d -name 'giflib-*' | head -n 1)

  # SDL2 as a DLL (SDL2.dll, beside the program): video, events and the keyboard;
  # no sound, joysticks or the rest.
  echo "windows.sh: SDL2 from $(basename "$sdl")"
  cmake -S "$sdl" -B "$sources/sdl-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF \
    -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
    -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_VULKAN=OFF >/dev/null
  cmake --build "$sources/sdl-build" -j"$jobs" >/dev/null
  cmake --install "$sources/sdl-build" >/dev/null

  # libpng, static, over Debian's zlib for mingw.
  echo "windows.sh: libpng from $(basename "$png")"
  cmake -S "$png" -B "$sources/png-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >/dev/null
  cmake --build "$sources/png-build" -j"$jobs" >/dev/null
  cmake --install "$sources/png-build" >/dev/null

  # giflib, static: its library's sources and header (its makefile builds the
  # tools and the manual too), with the pkg-config file Debian's package has.
  echo "windows.sh: giflib from $(basename "$gif")"
  local gif_objects=()
  for file in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    [[ -f "$gif/$file.c" ]] || continue
    $host-gcc-posix -O2 -c "$gif/$file.c" -o "$sources/gif-$file.o"
    gif_objects+=("$sources/gif-$file.o")
  done
  $host-ar rcs "$prefix/lib/libgif.a" "${gif_objects[@]}"
  cp "$gif/gif_lib.h" "$prefix/include/"
  local gif_version
  gif_version=$(basename "$gif" | sed 's/^giflib-//')
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: libgif\nDescription: GIF image library\nVersion: %s\nLibs: -L${libdir} -lgif\nCflags: -I${includedir}\n' \
    "$prefix" "$gif_version" >"$prefix/lib/pkgconfig/libgif.pc"

  # The licences of what the program bundles, for the zip.
  mkdir -p "$prefix/licences"
  cp "$sdl/LICENSE.txt" "$prefix/licences/SDL2.txt"
  cp "$png/LICENSE" "$prefix/licences/libpng.txt"
  cp "$gif/COPYING" "$prefix/licences/giflib.txt"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licences/zlib.txt"
  date -u >"$prefix/.built"
}

if need_sources; then
  started=$(date +%s)
  build_libraries
  echo "windows.sh: the Windows libraries built in $(( $(date +%s) - started )) s"
fi

# The program. Video recording needs FFmpeg's libraries, which are not built here:
# building them from source would cost each run far more than all the rest.
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DUMBRALUX_WINDOWS_PREFIX="$prefix" \
  -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include \
  -DCMAKE_BUILD_TYPE=Release -DUMBRALUX_TESTS=OFF >"$dir/configure.log" || { cat "$dir/configure.log" >&2; exit 1; }
grep 'Umbralux includes' "$dir/configure.log" | sed 's/^-- /windows.sh: /'
cmake --build "$dir" -j"$jobs" --target umbralux
cp "$prefix/bin/SDL2.dll" "$dir/"
echo "windows.sh: $dir/umbralux.exe"

# The download: the program, its DLL, the README as text, its own licence and the
# licences of what it bundles (SDL2, libpng, giflib, zlib and the text mode's font),
# in Windows' line endings for the text files.
if [[ $make_zip -eq 1 ]]; then
  version=$(sed -n 's/^project(Umbralux VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  name=umbralux-$version-windows-x86_64
  stage=$dir/zip/$name
  rm -rf "$dir/zip" "$dir/$name.zip"
  mkdir -p "$stage/licences"
  cp "$dir/umbralux.exe" "$dir/SDL2.dll" "$stage/"
  $host-strip "$stage/umbralux.exe" "$stage/SDL2.dll"
  to_crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
  to_crlf README.md "$stage/README.txt"
  for licence in "$prefix"/licences/*.txt; do
    to_crlf "$licence" "$stage/licences/$(basename "$licence")"
  done
  to_crlf LICENSE "$stage/licences/umbralux.txt"
  to_crlf src/textmode/font-notice.txt "$stage/licences/font.txt"
  (cd "$dir/zip" && zip -qr9 "../$name.zip" "$name")
  echo "windows.sh: $dir/$name.zip"
fi
