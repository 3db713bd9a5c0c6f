#!/usr/bin/env bash
# The exit screen's build settings with quotes, backslashes, semicolons and other
# bytes that mean something to a shell, CMake or C: a build of the program with
# them shows each exactly as given.
#   build_settings_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2

credit='The "best" demo; a\b \n $HOME @CreditText@ ${x}'
address_lines=('Room "7", C:\DEMO\' "it's; not a line break" 'tab	here %d')
email='"q\uote"@example.org'
# The address's own semicolons end its lines; one inside a line cannot be given.
address="${address_lines[0]};${address_lines[1]//;/,};${address_lines[2]}"

mkdir -p "$work"
if ! { cmake -S "$source_dir" -B "$work" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUMBRALUX_TESTS=OFF \
         -DUMBRALUX_WITH_SDL=OFF -DUMBRALUX_FUZZ=OFF -DUMBRALUX_SANITIZE=OFF \
         -DCreditText="$credit" -DContactAddress="$address" -DContactEmail="$email" &&
       cmake --build "$work" --target umbralux -j"$(nproc)"; } >"$work/build.log" 2>&1; then
  echo "the program does not build with these settings:" >&2
  tail -n 30 "$work/build.log" >&2
  exit 1
fi
output=$("$work/umbralux" --display=headless --frames=1)

failures=0
expect_line() {
  local number=$1 expected=$2
  local actual
  actual=$(sed -n "${number}p" <<<"$output")
  if [[ "$actual" != "$expected" ]]; then
    printf 'line %d:\n  expected [%s]\n  got      [%s]\n' "$number" "$expected" "$actual" >&2
    failures=$((failures + 1))
  fi
}
banner=" Umbralux"
while (( ${#banner} + ${#credit} + 1 < 80 )); do banner+=" "; done
expect_line 1 "$banner$credit"
first=$(printf '%-42s' "${address_lines[0]}")
expect_line 7 "$first$email"
expect_line 8 "${address_lines[1]//;/,}"
expect_line 9 "${address_lines[2]}"
if (( failures > 0 )); then
  echo "the exit screen was:" >&2
  echo "$output" >&2
  exit 1
fi
echo "the exit screen shows every build setting exactly as given"
