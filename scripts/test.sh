#!/usr/bin/env bash
# Builds Umbralux, the web build and every test (installing what they need), runs them.
#   scripts/test.sh             the normal build, in build/, then the web build and
#                               the cross builds for aarch64, armhf, i686 and Windows
#   scripts/test.sh --soft      the same tests with the software extended type (where
#                               long double is the x87 type), in build-soft/
#   scripts/test.sh --sanitize  the same tests under AddressSanitizer and
#                               UndefinedBehaviorSanitizer, in build-sanitize/
# Every setting the tests depend on is given on each run, so a folder configured
# otherwise before (by hand, or by an older script) is put right, and CTest fails
# when it finds no test at all.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; }
usage_line="usage: bash scripts/test.sh [--soft | --sanitize]"
dir=build
sanitize=OFF
soft=OFF
case "$#:${1:-}" in
  0:) ;;
  1:--sanitize) dir=build-sanitize; sanitize=ON ;;
  1:--soft) dir=build-soft; soft=ON ;;
  1:-h | 1:--help) usage; exit 0 ;;
  *) printf "test.sh: unknown argument '%s'\n%s\n" "$*" "$usage_line" >&2; exit 2 ;;
esac

source scripts/packages.sh
bash scripts/deps.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

if [[ "$sanitize" == ON ]]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUMBRALUX_TESTS=ON -DBUILD_TESTING=ON \
  -DUMBRALUX_SANITIZE="$sanitize" -DUMBRALUX_SOFT_EXTENDED="$soft" -DUMBRALUX_FUZZ=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)"

# The cross builds for aarch64, armhf and i686 under qemu-user and for Windows under
# wine; the web build and its tests in node and in headless chromium (npm brings
# playwright-core only; the browser is Debian's).
if [[ "$sanitize" == OFF && "$soft" == OFF ]]; then
  bash scripts/test-cross.sh aarch64
  bash scripts/test-cross.sh armhf
  bash scripts/test-cross.sh i686
  bash scripts/test-windows.sh
  command -v npm >/dev/null || bash scripts/deps.sh npm
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  bash scripts/web.sh --build-only
  node --test tests/web/
fi
