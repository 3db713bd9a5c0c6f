#!/usr/bin/env bash
# cmake --install into a fresh prefix: the program runs from there, its manual page
# lists every option that --help lists, and the desktop entry is valid and starts
# the installed program in a window.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

program="$prefix/bin/umbralux"
[[ -x "$program" ]] || { echo "FAIL: no $program" >&2; exit 1; }
"$program" --version | grep -q '^umbralux [0-9]' || fail "the installed program does not say its version"

manual="$prefix/share/man/man6/umbralux.6"
if [[ -f "$manual" ]]; then
  options=$("$program" --help | grep -oE '^  --[a-z]+' | sed 's/^ *//' | sort -u)
  [[ -n "$options" ]] || fail "--help lists no options"
  # groff escapes the hyphens of option names as \-.
  plain=$(sed 's/\\-/-/g' "$manual")
  for option in $options; do
    grep -qF -- "$option" <<<"$plain" || fail "the manual page does not list $option"
  done
  grep -q '^\.TH UMBRALUX "6"' "$manual" || fail "the manual page is not in section 6"
else
  fail "no manual page at $manual"
fi

entry="$prefix/share/applications/umbralux.desktop"
if [[ -f "$entry" ]]; then
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "the desktop entry is not valid"
  fi
  grep -qx 'Exec=umbralux --display=window' "$entry" || fail "the desktop entry does not start the window display"
  grep -qx 'Terminal=false' "$entry" || fail "the desktop entry asks for a terminal"
else
  fail "no desktop entry at $entry"
fi
exit $((failures > 0))
