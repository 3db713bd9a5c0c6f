#!/usr/bin/env bash
# cmake --install into a fresh prefix: the program runs from there, its licence is
# beside its documentation, its manual page lists every option that --help lists, the desktop entry is valid and starts the
# installed program in a window, and its icon is the program's own picture in the
# hicolor theme.
#   install_test.sh BUILD_DIR            installs BUILD_DIR into a fresh prefix
#   install_test.sh --installed PREFIX   checks what is installed in PREFIX
set -euo pipefail
if [[ "${1:-}" == --installed ]]; then
  prefix=$2
else
  prefix=$(mktemp -d)
  trap 'rm -rf "$prefix"' EXIT
  cmake --install "$1" --prefix "$prefix" >/dev/null
fi
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A Debian package has its program in games/.
program="$prefix/bin/umbralux"
[[ -x "$program" || ! -x "$prefix/games/umbralux" ]] || program="$prefix/games/umbralux"
[[ -x "$program" ]] || { echo "FAIL: no $program" >&2; exit 1; }
"$program" --version | grep -q '^umbralux [0-9]' || fail "the installed program does not say its version"

manual="$prefix/share/man/man6/umbralux.6"
# A package holds the page compressed.
if [[ ! -f "$manual" && -f "$manual.gz" ]]; then
  plain_page=$(mktemp)
  trap 'rm -f "$plain_page"; [[ "${1:-}" == --installed ]] || rm -rf "$prefix"' EXIT
  gzip -dc "$manual.gz" >"$plain_page"
  manual=$plain_page
fi
if [[ -f "$manual" ]]; then
  options=$("$program" --help | grep -oE '^  --[a-z-]+' | sed 's/^ *//' | sort -u)
  [[ -n "$options" ]] || fail "--help lists no options"
  # groff escapes the hyphens of option names as \-.
  plain=$(sed 's/\\-/-/g' "$manual")
  # Each option is an entry of its own: the tag after .TP is the option alone, its
  # text not run into it (help2man takes a text that begins with "--" for more
  # options).
  tags=$(grep -A1 '^\.TP' "$manual" | sed 's/\\-/-/g')
  for option in $options; do
    grep -qF -- "$option" <<<"$plain" || fail "the manual page does not list $option"
    tag=$(want="\\fB$option" awk 'index($0, ENVIRON["want"] "\\fR") == 1 || $0 == ENVIRON["want"] { print; exit }' <<<"$tags")
    [[ -n "$tag" ]] || fail "$option has no entry of its own in the manual page"
    [[ $(awk '{ print gsub(/\\fB--/, "") }' <<<"$tag") -eq 1 ]] || fail "the manual page's $option entry runs into its text: $tag"
  done
  for heading in 'Keys:' 'Exit status:'; do
    grep -qF ".SS \"$heading\"" "$manual" || fail "the manual page has no part \"$heading\""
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
  grep -qx 'Icon=umbralux' "$entry" || fail "the desktop entry names no icon umbralux"
else
  fail "no desktop entry at $entry"
fi

# The icon the entry names, where a desktop looks for it: a square PNG of the
# demo's picture (the backdrop's purple and the floor's blue among its colours).
icon="$prefix/share/icons/hicolor/128x128/apps/umbralux.png"
if [[ -f "$icon" ]]; then
  [[ $(identify -format '%m %w %h' "$icon") == "PNG 128 128" ]] || fail "the icon is no 128x128 PNG"
  colours=$(convert "$icon" -unique-colors txt:-)
  grep -q 'srgb(60,0,60)' <<<"$colours" && grep -q 'srgb(0,0,121)' <<<"$colours" ||
    fail "the icon lacks the demo's backdrop or floor colour"
  [[ $(wc -l <<<"$colours") -gt 50 ]] || fail "the icon has hardly any colours"
else
  fail "no icon at $icon"
fi
# The licence, as the source tree has it (a Debian package holds it in its
# copyright file instead: deb_test.sh looks there).
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [[ "$program" == "$prefix/bin/umbralux" ]]; then
  cmp -s "$source_dir/LICENSE" "$prefix/share/doc/umbralux/LICENSE" ||
    fail "no licence at $prefix/share/doc/umbralux/LICENSE, or another one"
fi
exit $((failures > 0))
