#!/usr/bin/env bash
# Checks the README's two commands as a new user meets them: in a fresh clone of
# the committed tree, scripts/run.sh and then scripts/test.sh, each twice, in that
# order. Each must do its whole job every time (the test run really runs tests),
# and a second run must rebuild nothing. An unknown argument of scripts/test.sh is
# refused with a usage line. The Release program of scripts/run.sh dumps the same
# frames as the tested build. The clone is removed afterwards unless a check fails.
#   scripts/check-setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 0 ]] || { echo "usage: bash scripts/check-setup.sh" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/umbralux-setup.XXXXXX")
git clone --quiet --no-hardlinks "$PWD" "$work/clone"
cd "$work/clone"
failures=0
fail() { echo "check-setup.sh: $*" >&2; failures=$((failures + 1)); }

# A run of the demo: it must build and end normally with the exit screen.
run_demo() {
  log=$work/run-$1.log
  if ! bash scripts/run.sh --display=headless --frames=3 >"$log" 2>&1; then
    fail "scripts/run.sh ($1) failed; see $log"
  elif ! grep -q "Contact Info:" "$log"; then
    fail "scripts/run.sh ($1) did not show the exit screen; see $log"
  fi
}

# A run of the tests: it must pass and must have run tests.
run_tests() {
  log=$work/test-$1.log
  bash scripts/test.sh >"$log" 2>&1 || fail "scripts/test.sh ($1) failed; see $log"
  # One CTest summary per build the script tests (native, cross): each must have
  # run tests.
  local counts total=0 count
  counts=$(grep -oE 'tests passed, 0 tests failed out of [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  for count in $counts; do
    [[ "$count" -gt 0 ]] || fail "scripts/test.sh ($1): a CTest run found no tests; see $log"
    total=$((total + count))
  done
  [[ "$total" -gt 0 ]] || fail "scripts/test.sh ($1) ran no tests; see $log"
  echo "scripts/test.sh ($1): $total tests ($(echo $counts | sed 's/ / + /g'))"
}

rebuilt() { grep -qE 'Building (C|CXX) object|Linking' "$1"; }

run_demo first
run_tests first
run_demo second
if rebuilt "$log"; then fail "the second scripts/run.sh rebuilt the program; see $log"; fi
run_tests second
if rebuilt "$log"; then fail "the second scripts/test.sh rebuilt something; see $log"; fi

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

if bash scripts/test.sh --sanitise >"$work/typo.log" 2>&1; then
  fail "scripts/test.sh --sanitise was not refused"
elif ! grep -q '^usage: ' "$work/typo.log" || grep -q 'Building' "$work/typo.log"; then
  fail "scripts/test.sh --sanitise gave no usage line or built something; see $work/typo.log"
fi

if [[ $failures -gt 0 ]]; then
  echo "check-setup.sh: $failures checks failed (the clone and logs are in $work)" >&2
  exit 1
fi
cd /
rm -rf "$work"
echo "check-setup.sh: both commands work in either order, and again without rebuilding"
