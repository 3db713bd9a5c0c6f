#!/usr/bin/env bash
# The Debian package (cpack -G DEB) of a build: named umbralux_VERSION_ARCH.deb, it
# holds the program (in /usr/games), the compressed manual page, the desktop entry,
# the icon, the copyright file with the licence and the changelog, and nothing
# outside /usr; its section is games and its long description flowing text; it
# depends on the libraries the program links (from dpkg-shlibdeps); lintian finds
# no error in it;
# and unpacked, what it installs passes the install test and the program runs
# headless with the exit screen of the build's own program.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; exit 1; }
version=$("$build/umbralux" --version | awk 'NR == 1 { print $2 }')
deb="$work/out/umbralux_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || { echo "FAIL: cpack made no $(basename "$deb"): $(ls "$work/out")" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||')
for file in usr/games/umbralux usr/share/man/man6/umbralux.6.gz usr/share/applications/umbralux.desktop \
            usr/share/icons/hicolor/128x128/apps/umbralux.png usr/share/doc/umbralux/copyright \
            usr/share/doc/umbralux/changelog.gz; do
  grep -qx "$file" <<<"$contents" || fail "the package holds no $file"
done
outside=$(grep -v '^usr/' <<<"$contents" | grep -v '^$' || true)
[[ -z "$outside" ]] || fail "the package holds files outside /usr: $outside"

# One section throughout: Debian's games, the manual page's 6 and the desktop
# entry's Game.
section=$(dpkg-deb -f "$deb" Section)
[[ "$section" == games ]] || fail "the package's section is $section, not games"
grep -qx 'usr/share/man/man6/umbralux.6.gz' <<<"$contents" || fail "the manual page is not in section 6"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/applications/umbralux.desktop |
  grep -qx 'Categories=Game;.*' || fail "the desktop entry is not a Game"
# The long description is flowing text: no line of it indented by two spaces, which
# dpkg shows verbatim, and no empty one.
description=$(dpkg-deb -f "$deb" Description)
[[ $(wc -l <<<"$description") -ge 2 ]] || fail "the package has no long description: $description"
if grep -nE '^(  | ?$)' <<<"$(tail -n +2 <<<"$description")"; then
  fail "the long description has lines indented by two spaces or empty ones: $description"
fi
# The copyright file holds the licence and the font's notice, each whole.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/umbralux/copyright)
for notice in "$source_dir/LICENSE" "$source_dir/src/textmode/font-notice.txt"; do
  while IFS= read -r line; do
    grep -qxF -- "$line" <<<"$copyright" || { fail "the copyright file lacks $(basename "$notice")'s line: $line"; break; }
  done <"$notice"
done

# Every library the program needs at run time is a dependency.
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libpng16-16; do
  grep -qxF "$library" <<<"$names" || fail "the package does not depend on $library: $depends"
done
# The libraries the program itself links (NEEDED), where the loader finds them, and
# the package that holds each (Debian's files are under /lib or /usr/lib).
needed=$(objdump -p "$build/umbralux" | awk '$1 == "NEEDED" { print $2 }')
while read -r soname path; do
  grep -qxF "$soname" <<<"$needed" || continue
  owner=""
  for candidate in "$path" "/usr${path#/usr}" "${path#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [[ -n "$owner" ]] && break
  done
  [[ -n "$owner" ]] || { fail "no package holds $path, which the program links"; continue; }
  grep -qxF "$owner" <<<"$names" || fail "the program links $soname ($owner), which the package does not depend on: $depends"
done < <(ldd "$build/umbralux" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
  ! grep -q '^E: ' "$work/lintian.txt" || fail "lintian finds errors: $(grep '^E: ' "$work/lintian.txt")"
else
  fail "lintian is not installed"
fi

dpkg-deb -x "$deb" "$work/root"
bash "$source_dir/tests/scripts/install_test.sh" --installed "$work/root/usr" || fail "the unpacked package fails the install test"
"$work/root/usr/games/umbralux" --display=headless --frames=120 >"$work/installed.out" ||
  fail "the packaged program ended with $?"
"$build/umbralux" --display=headless --frames=120 >"$work/built.out"
cmp -s "$work/built.out" "$work/installed.out" || fail "the packaged program wrote another exit screen"
exit $((failures > 0))
