#!/usr/bin/env bash
# scripts/deps.sh against a made-up package database (fake dpkg, dpkg-query, id and
# apt-get on PATH): which packages it takes as installed, on a machine with one
# architecture and with two, what it asks a normal user to install, and what it
# installs as root.
#   deps_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

source "$(dirname "$0")/fake_dpkg.sh"
fake_dpkg "$work/bin"
cat >"$work/bin/id" <<'FAKE'
#!/usr/bin/env bash
echo "$FAKE_UID"
FAKE
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_APT_LOG"
FAKE
chmod +x "$work/bin/"*

cat >"$work/db" <<'DB'
libpng-dev amd64 install ok installed
libpng-dev arm64 install ok installed
libgif-dev arm64 install ok installed
console-setup-linux all install ok installed
cmake amd64 hold ok installed
tmux amd64 deinstall ok config-files
DB

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# deps.sh UID PACKAGE...: its exit code, standard error and apt-get calls.
run() {
  local uid=$1
  shift
  : >"$work/apt.log"
  code=0
  PATH="$work/bin:$PATH" FAKE_DPKG_DB="$work/db" FAKE_DPKG_FOREIGN=arm64 FAKE_UID=$uid FAKE_APT_LOG="$work/apt.log" \
    bash "$source_dir/scripts/deps.sh" "$@" >"$work/out" 2>"$work/err" || code=$?
  err=$(cat "$work/err")
  apt=$(cat "$work/apt.log")
}

# Installed, whatever else the machine has: nothing to do, for root or not.
for uid in 0 1000; do
  run "$uid" libpng-dev console-setup-linux cmake libpng-dev:arm64
  [[ $code -eq 0 && -z "$err" && -z "$apt" ]] ||
    fail "uid $uid: installed packages taken as missing (exit $code): $err $apt"
done

# Missing: only for another architecture, removed with its settings kept, unknown.
run 1000 libpng-dev libgif-dev tmux xdotool libgif-dev:arm64
[[ $code -eq 1 ]] || fail "a normal user with missing packages: exit code $code"
grep -qx '  sudo apt-get install -y libgif-dev tmux xdotool' <<<"$err" ||
  fail "a normal user is not asked for exactly the missing packages: $err"
[[ -z "$apt" ]] || fail "a normal user's run called apt-get: $apt"

run 0 libpng-dev libgif-dev tmux
[[ $code -eq 0 ]] || fail "root: exit code $code: $err"
grep -q 'install -y --no-install-recommends libgif-dev tmux$' <<<"$apt" ||
  fail "root: apt-get does not install exactly the missing packages: $apt"
grep -q 'DPkg::Lock::Timeout=' <<<"$apt" || fail "root: apt-get does not wait for another apt's lock: $apt"

# A package of an architecture dpkg does not have yet: root adds it (once, however
# many packages need it) and fetches the lists before installing; an architecture it
# has is not added again. A normal user is told the same steps.
run 0 libsdl2-dev:armhf libsdl2-dev:arm64 libavcodec-dev:armhf
expected="dpkg --add-architecture armhf
-o DPkg::Lock::Timeout=600 update
-o DPkg::Lock::Timeout=600 install -y --no-install-recommends libsdl2-dev:armhf libsdl2-dev:arm64 libavcodec-dev:armhf"
[[ $code -eq 0 && "$apt" == "$expected" ]] ||
  fail "root, a new architecture: exit code $code, calls:"$'\n'"$apt"
run 0 libsdl2-dev:arm64
[[ $code -eq 0 && "$apt" != *add-architecture* && "$apt" != *update* ]] ||
  fail "root, an architecture dpkg has: exit code $code, calls: $apt"
run 1000 libsdl2-dev:armhf libsdl2-dev:arm64
[[ $code -eq 1 && "$err" == *$'\n  sudo dpkg --add-architecture armhf\n  sudo apt-get update\n  sudo apt-get install -y libsdl2-dev:armhf libsdl2-dev:arm64' ]] &&
  [[ "$err" != *'architecture arm64'* && -z "$apt" ]] ||
  fail "a normal user, a new architecture: exit code $code: $err $apt"

exit $((failures > 0))
