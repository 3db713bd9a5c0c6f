#!/usr/bin/env bash
# The scripts' arguments: an option without its value, a bad value or an unknown
# argument ends the script at once with its usage line and exit code 2, before it
# installs or builds anything; scripts/web.sh says in one line that a port is in
# use or an address not this machine's. The scripts run from a copy of scripts/ in
# a folder of their own, where a build that should not have started fails at once
# instead of building the tree.
#   script_arguments_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
listener=
trap '[[ -z "$listener" ]] || kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$source_dir/scripts" "$work/scripts"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect CODE PATTERN SCRIPT ARGUMENT...: the exit code, and a line of standard
# error matching PATTERN; nothing on standard output, no shell error.
expect() {
  local want=$1 pattern=$2 script=$3 code=0
  shift 3
  (cd "$work" && timeout 30 bash "scripts/$script" "$@") >"$work/out" 2>"$work/err" || code=$?
  local what="$script $*"
  [[ $code -eq $want ]] || fail "$what: exit code $code, not $want; $(head -c 300 "$work/err")"
  grep -qE -- "$pattern" "$work/err" || fail "$what: no line matching '$pattern': $(head -c 300 "$work/err")"
  [[ ! -s "$work/out" ]] || fail "$what: wrote to standard output: $(head -c 300 "$work/out")"
  if grep -qE 'unbound variable|Traceback|command not found' "$work/err"; then
    fail "$what: $(head -n 3 "$work/err")"
  fi
}

usage() { echo "^usage: bash scripts/$1( |$)"; }
cases=(
  "soak.sh  --frames"
  "soak.sh  --frames --binary x"
  "soak.sh  --binary"
  "soak.sh  --frames 999"
  "soak.sh  --frames=many"
  "soak.sh  --soak"
  "fuzz.sh  --seconds"
  "fuzz.sh  --seconds=0"
  "fuzz.sh  --second 5"
  "web.sh   --port"
  "web.sh   --port --build-only"
  "web.sh   --port=70000"
  "web.sh   --port http"
  "web.sh   --serve"
  "web.sh   --bind"
  "web.sh   --bind --build-only"
  "web.sh   --bind="
  "test.sh  --sanitise"
  "test.sh  --soft --sanitize"
  "check-setup.sh --quick"
  "test-cross.sh"
  "test-cross.sh --quick"
  "test-cross.sh sparc"
  "test-cross.sh armhf i686"
  "windows.sh --zipp"
  "test-windows.sh --quick"
)
for line in "${cases[@]}"; do
  read -r -a words <<<"$line"
  expect 2 "$(usage "${words[0]}")" "${words[@]}"
done

# A port another program listens on: one line that says so, before any build.
port_file=$work/port
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
time.sleep(600)  # killed at the end; long enough for a loaded machine
' "$port_file" &
listener=$!
for _ in $(seq 100); do [[ -s "$port_file" ]] && break; sleep 0.1; done
port=$(cat "$port_file")
expect 1 "^web.sh: cannot serve on port $port of 127.0.0.1: Address already in use" web.sh --port "$port"
expect 1 "^web.sh: cannot serve on port $port of 127.0.0.1: Address already in use" web.sh --bind 127.0.0.1 --port "$port"
# Addresses that are not this machine's, said before any build (binding to them
# sends nothing anywhere).
expect 1 "^web.sh: cannot serve on port 8070 of 192.0.2.1: Cannot assign requested address" web.sh --bind 192.0.2.1
expect 1 "^web.sh: cannot serve on port 8070 of 300.1.2.3: not a numeric IPv4 or IPv6 address" web.sh --bind 300.1.2.3

exit $((failures > 0))
