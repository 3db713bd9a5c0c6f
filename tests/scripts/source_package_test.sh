#!/usr/bin/env bash
# scripts/source-package.sh against a made-up package database: the source package
# and version of a binary package installed for one architecture, for two (at
# different versions, the foreign one listed first), for "all", only for a foreign
# one, and not at all; and scripts/windows.sh asks for its sources through it.
#   source_package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
source "$(dirname "$0")/fake_dpkg.sh"
fake_dpkg "$work/bin"
source "$source_dir/scripts/source-package.sh"

cat >"$work/db" <<'DB'
libpng-dev arm64 install ok installed libpng1.6 1.6.38-1
libpng-dev amd64 install ok installed libpng1.6 1.6.39-2
libsdl2-dev amd64 install ok installed libsdl2 2.26.5+dfsg-1
console-setup-linux all install ok installed console-setup 1.221
libgif-dev arm64 install ok installed giflib 5.2.1-2.5
DB
export FAKE_DPKG_DB=$work/db
PATH="$work/bin:$PATH"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# BINARY|expected output ("" for none, with exit code 1 and a line naming it).
while IFS='|' read -r binary expected; do
  code=0
  got=$(source_package "$binary" 2>"$work/err") || code=$?
  if [[ -n "$expected" ]]; then
    [[ $code -eq 0 && "$got" == "$expected" ]] ||
      fail "$binary: '$got' (exit $code), expected '$expected'"
  else
    [[ $code -eq 1 && -z "$got" ]] && grep -q "$binary" "$work/err" ||
      fail "$binary, not installed: '$got' (exit $code): $(cat "$work/err")"
  fi
done <<'CASES'
libpng-dev|libpng1.6 1.6.39-2
libsdl2-dev|libsdl2 2.26.5+dfsg-1
console-setup-linux|console-setup 1.221
libgif-dev|giflib 5.2.1-2.5
xdotool|
CASES

# windows.sh takes each source package's name and version from source_package, not
# from a query of its own (which gives one entry for each architecture, run together).
grep -q 'source_package "$binary"' "$source_dir/scripts/windows.sh" ||
  fail "windows.sh does not ask source_package for its source packages"
if grep -n 'dpkg-query' "$source_dir/scripts/windows.sh"; then
  fail "windows.sh queries dpkg itself"
fi

exit $((failures > 0))
