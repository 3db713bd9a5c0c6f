#!/usr/bin/env bash
# Checks the README's commands as a new user meets them, in a fresh clone of the
# committed tree: the install lines (scripts/run.sh --version, then cmake --install
# build-release --prefix DIR) as written, then scripts/test.sh, scripts/run.sh,
# scripts/test.sh and scripts/run.sh once more. Each does its whole job every time
# (a test run really runs tests), and none after the first of its kind rebuilds
# anything, whichever ran before it. scripts/test.sh's first run is in a tree that
# holds no build at all (run.sh's build-release/ is moved aside meanwhile), as in a
# fresh clone, so both commands are checked first. The Release program of
# scripts/run.sh dumps the same frames as the tested build. The clone is removed
# afterwards unless a check fails. CI runs this as its run of scripts/test.sh.
#   scripts/check-setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 0 ]] || { echo "usage: bash scripts/check-setup.sh" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/umbralux-setup.XXXXXX")
git clone --quiet --no-hardlinks "$PWD" "$work/clone"
cd "$work/clone"
failures=0
fail() { echo "check-setup.sh: $*" >&2; failures=$((failures + 1)); }
# What make says when it builds anything: a compile, a link, the manual page, the icon.
rebuilt() { grep -qE '^\[ *[0-9]+%\] (Building (C|CXX) object|Linking|Manual page|Icon )' "$1"; }

# The README's install lines, in a fresh clone: run.sh builds the program with its
# manual page and icon and says what the build includes, and cmake --install puts
# them in place.
log=$work/run-version.log
if ! bash scripts/run.sh --version >"$log" 2>&1; then
  fail "scripts/run.sh --version failed; see $log"
elif ! grep -qE '^umbralux [0-9]' "$log"; then
  fail "scripts/run.sh --version did not print the version; see $log"
fi
grep -q '^Umbralux includes: ' "$log" || fail "scripts/run.sh did not say what the build includes; see $log"
if ! cmake --install build-release --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install build-release failed; see $work/install.log"
elif ! bash tests/scripts/install_test.sh --installed "$work/prefix" >>"$work/install.log" 2>&1; then
  fail "what cmake --install build-release installed is not right; see $work/install.log"
fi

# A run of the demo: it must end normally with the exit screen, and rebuild nothing.
run_demo() {
  log=$work/run-$1.log
  if ! bash scripts/run.sh --display=headless --frames=3 >"$log" 2>&1; then
    fail "scripts/run.sh ($1) failed; see $log"
  elif ! grep -q "Contact Info:" "$log"; then
    fail "scripts/run.sh ($1) did not show the exit screen; see $log"
  fi
  if rebuilt "$log"; then fail "scripts/run.sh ($1) rebuilt something; see $log"; fi
  if grep -q '^Umbralux includes: ' "$log"; then fail "scripts/run.sh ($1) said again what the build includes"; fi
}

# A run of the tests: it must pass and must have run tests.
run_tests() {
  log=$work/test-$1.log
  bash scripts/test.sh >"$log" 2>&1 || fail "scripts/test.sh ($1) failed; see $log"
  # One CTest summary per build the script tests (native, cross): each must have
  # run tests.
  local counts total=0 count
  # A run with failures ran its tests too (the failure is said above).
  counts=$(grep -oE 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  for count in $counts; do
    [[ "$count" -gt 0 ]] || fail "scripts/test.sh ($1): a CTest run found no tests; see $log"
    total=$((total + count))
  done
  [[ "$total" -gt 0 ]] || fail "scripts/test.sh ($1) ran no tests; see $log"
  echo "scripts/test.sh ($1): $total tests ($(echo $counts | sed 's/ / + /g'))"
}

mv build-release "$work/build-release-aside"
run_tests first
mv "$work/build-release-aside" build-release
run_demo "after the first test.sh"
run_tests second
if rebuilt "$log"; then fail "the second scripts/test.sh rebuilt something; see $log"; fi
run_demo "after the second test.sh"

# The program run.sh builds (Release, optimised across files) must draw the very
# frames of the build the tests checked.
for build in build-release build; do
  if ! "$build/umbralux" --display=headless --hz=0 --frames=600 --dump="$work/frames-$build" \
    >"$work/frames-$build.log" 2>&1; then
    fail "$build/umbralux --dump failed; see $work/frames-$build.log"
  fi
done
if ! diff -rq "$work/frames-build-release" "$work/frames-build" >"$work/frames-diff.log" 2>&1; then
  fail "run.sh's build draws other frames than the tested build; see $work/frames-diff.log"
else
  echo "check-setup.sh: run.sh's build and the tested build dump the same 600 frames"
fi

if [[ $failures -gt 0 ]]; then
  echo "check-setup.sh: $failures checks failed (the clone and logs are in $work)" >&2
  exit 1
fi
cd /
rm -rf "$work"
echo "check-setup.sh: the install lines work as written; both commands work first, after each other and again without rebuilding"
