#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (in build-fuzz/) and runs
# each for a fixed time, starting from its committed seeds in tests/fuzz/corpus.
#   scripts/fuzz.sh               about 20 seconds per target
#   scripts/fuzz.sh --seconds N   N seconds per target
#   scripts/fuzz.sh TARGET...     only the named targets (fuzz_stretch_blit ...)
# New corpus entries and any crash inputs go to a temporary directory, never into
# the repository; the directory is kept and named when a target fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
source scripts/packages.sh

usage="usage: bash scripts/fuzz.sh [--seconds N] [TARGET...]"
seconds=20
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) need_value "$@"; seconds="$2"; shift 2 ;;
    --seconds=*) seconds="${1#*=}"; shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || usage_error "--seconds needs a whole number above 0"
bash scripts/deps.sh "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

dir=build-fuzz
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DUMBRALUX_FUZZ=ON -DUMBRALUX_TESTS=OFF -DUMBRALUX_WITH_SDL=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_all

if [[ ${#targets[@]} -eq 0 ]]; then
  for source in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/umbralux-fuzz.XXXXXX")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  binary="$dir/fuzz/$target"
  [[ -x "$binary" ]] || { echo "fuzz.sh: no target $target" >&2; exit 2; }
  mkdir -p "$work/$target/new" "$work/$target/artifacts"
  seeds=tests/fuzz/corpus/$target
  dict=()
  [[ -f "tests/fuzz/${target#fuzz_}.dict" ]] && dict=(-dict="tests/fuzz/${target#fuzz_}.dict")
  echo "== $target: $seconds s"
  # The first corpus directory receives new entries; the seeds are only read.
  if "$binary" -max_total_time="$seconds" -print_final_stats=1 -max_len=8192 "${dict[@]}" \
      -artifact_prefix="$work/$target/artifacts/" "$work/$target/new" "$seeds" \
      >"$work/$target/log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target/log" | grep -o '[0-9]*$' || true)
    found=$(find "$work/$target/new" -type f | wc -l)
    echo "   ok: ${runs:-?} executions, $(find "$seeds" -type f | wc -l) seeds, $found new corpus entries"
  else
    failed+=("$target")
    echo "   FAILED; the end of its log:"
    grep -E 'INVARIANT|ERROR|SUMMARY|runtime error|^/.*:[0-9]+: ' "$work/$target/log" | head -n 12 | sed 's/^/   /'
    echo "   inputs: $work/$target/artifacts/"
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz.sh: failed: ${failed[*]} (logs and inputs in $work)" >&2
  exit 1
fi
rm -rf "$work"
echo "fuzz.sh: all ${#targets[@]} targets passed"
