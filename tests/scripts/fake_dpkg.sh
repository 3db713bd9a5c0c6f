# A made-up package database for the scripts' tests: fake dpkg and dpkg-query in
# DIR, to put first on PATH (sourced; fake_dpkg DIR). The database, named by
# FAKE_DPKG_DB, has one line a package and architecture:
#   NAME ARCH WANT OK STATE [SOURCE SOURCE-VERSION]
# and this machine's architecture is amd64, with the foreign ones FAKE_DPKG_FOREIGN
# names (separated by spaces); dpkg --add-architecture only logs its call to
# FAKE_APT_LOG, if set.
fake_dpkg() {
  local bin=$1
  cat >"$bin/dpkg" <<'FAKE'
#!/usr/bin/env bash
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) for arch in ${FAKE_DPKG_FOREIGN:-}; do echo "$arch"; done ;;
  --add-architecture) [[ -z "${FAKE_APT_LOG:-}" ]] || echo "dpkg $*" >>"$FAKE_APT_LOG" ;;
esac
FAKE
  # dpkg-query -W -f=FORMAT PACKAGE...: FORMAT for each entry of each package (with
  # ${Package}, ${Architecture}, ${Status}, ${source:Package}, ${source:Version} and
  # \n), exit code 1 when one has none. NAME:ARCH asks for that architecture's entry.
  cat >"$bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
format=${2#-f=}
shift 2
status=0
for query in "$@"; do
  name=${query%%:*}
  arch=; [[ "$query" == *:* ]] && arch=${query#*:}
  matched=0
  while read -r n a want ok state source source_version; do
    [[ "$n" == "$name" && ( -z "$arch" || "$a" == "$arch" ) ]] || continue
    matched=1
    line=${format//'${Package}'/$n}
    line=${line//'${Architecture}'/$a}
    line=${line//'${Status}'/$want $ok $state}
    line=${line//'${source:Package}'/${source:-$n}}
    line=${line//'${source:Version}'/$source_version}
    printf '%b' "$line"
  done <"$FAKE_DPKG_DB"
  [[ $matched -eq 1 ]] || { echo "dpkg-query: no packages found matching $query" >&2; status=1; }
done
exit $status
FAKE
  chmod +x "$bin/dpkg" "$bin/dpkg-query"
}
