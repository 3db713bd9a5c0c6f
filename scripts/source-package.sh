# The Debian source package a binary package was built from (sourced by
# scripts/windows.sh and the scripts' tests).

# source_package BINARY: "SOURCE VERSION" of BINARY as installed for this machine's
# architecture. dpkg lists a package once for each architecture it is installed for
# (libpng-dev for amd64 and arm64 on a machine that cross-builds), so the native
# entry is asked for by name; a package of architecture "all" has none, and its
# first entry is taken.
source_package() {
  local format='${source:Package} ${source:Version}\n' entry
  entry=$(dpkg-query -W -f="$format" "$1:$(dpkg --print-architecture)" 2>/dev/null | head -n 1 || true)
  [[ -n "$entry" ]] || entry=$(dpkg-query -W -f="$format" "$1" 2>/dev/null | head -n 1 || true)
  [[ -n "$entry" ]] || { echo "source_package: $1 is not installed" >&2; return 1; }
  printf '%s\n' "$entry"
}
