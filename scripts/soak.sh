#!/usr/bin/env bash
# A long headless run: 1000000 unthrottled frames must end normally (exit code 0,
# so no floating-point fault, which would end the program with 200, 205 or 207) with
# the memory of a short run: the peak resident set size after 1000000 frames within
# 1% of that after 1000 frames.
#   scripts/soak.sh                 builds umbralux (in build-harden/) and soaks it
#   scripts/soak.sh --frames N      N frames instead of 1000000
#   scripts/soak.sh --binary PATH   soaks the given program, building nothing
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
source scripts/packages.sh

usage="usage: bash scripts/soak.sh [--frames N] [--binary PATH]"
frames=1000000
binary=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --frames) need_value "$@"; frames="$2"; shift 2 ;;
    --frames=*) frames="${1#*=}"; shift ;;
    --binary) need_value "$@"; binary="$2"; shift 2 ;;
    --binary=*) binary="${1#*=}"; shift ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ "$frames" =~ ^[0-9]+$ && "$frames" -ge 1000 ]] || usage_error "--frames needs a whole number of 1000 or more"

bash scripts/deps.sh time
if [[ -z "$binary" ]]; then
  bash scripts/deps.sh "${BUILD_PACKAGES[@]}"
  cmake -S . -B build-harden -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-harden -j"$(nproc)" --target umbralux
  binary=build-harden/umbralux
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/umbralux-soak.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs N frames; prints "peak_kib seconds". Address-space randomisation is off for
# the runs: with it, the peak of one and the same run varies by up to 1% between
# starts, as the randomised layout touches a different number of pages.
measure() {
  local n=$1 status=0
  setarch "$(uname -m)" -R /usr/bin/time -v -o "$work/time.$n" "$binary" --display=headless --frames="$n" \
    >"$work/out.$n" 2>"$work/err.$n" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "soak.sh: $n frames ended with exit code $status: $(head -n 1 "$work/out.$n")" \
      "$(head -n 1 "$work/err.$n")" >&2
    exit 1
  fi
  if [[ -s "$work/err.$n" ]]; then
    echo "soak.sh: $n frames wrote to standard error: $(head -n 1 "$work/err.$n")" >&2
    exit 1
  fi
  grep -q '^Contact Info:$' "$work/out.$n" || { echo "soak.sh: $n frames: no exit screen" >&2; exit 1; }
  local peak wall
  peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.$n")
  wall=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.$n")
  echo "$peak $wall"
}

read -r short_peak short_wall < <(measure 1000)
echo "1000 frames: peak RSS ${short_peak} KiB, ${short_wall} (h:mm:ss or m:ss)"
start=$(date +%s.%N)
read -r long_peak long_wall < <(measure "$frames")
end=$(date +%s.%N)
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
rate=$(awk -v n="$frames" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }')
echo "$frames frames: peak RSS ${long_peak} KiB, ${seconds} s (${rate} frames/s)"

# Flat memory: within 1% of the short run's peak.
if awk -v a="$short_peak" -v b="$long_peak" 'BEGIN { d = b - a; if (d < 0) d = -d; exit !(d * 100 <= a) }'; then
  echo "soak.sh: flat memory ($(( long_peak - short_peak )) KiB difference), exit code 0"
else
  echo "soak.sh: peak RSS grew from ${short_peak} KiB to ${long_peak} KiB, more than 1%" >&2
  exit 1
fi
