#!/usr/bin/env bash
# Makes sure the Debian packages named as arguments are installed: as root it
# installs the missing ones with apt-get; otherwise it prints the apt-get line to
# run and fails. A package counts as installed when it is installed for this
# machine's architecture or for all (on a machine with a second architecture,
# dpkg lists a package once for each); NAME:ARCH asks for that architecture.
set -euo pipefail

native=$(dpkg --print-architecture)
installed=$(dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' "$@" 2>/dev/null || true)
missing=()
for package in "$@"; do
  if [[ "$package" == *:* ]]; then
    wanted=("$package")
  else
    wanted=("$package:$native" "$package:all")
  fi
  found=0
  for name in "${wanted[@]}"; do
    # "install ok installed", or "hold ok installed" for a package held at its version.
    awk -v name="$name" '$1 == name && $3 == "ok" && $4 == "installed" { found = 1 } END { exit !found }' \
      <<<"$installed" && found=1
  done
  [[ $found -eq 1 ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# A package of another architecture (libsdl2-dev:armhf) needs that architecture
# added to dpkg first; apt-get then fetches its lists on the update below.
added=$(dpkg --print-foreign-architectures)
new_architectures=()
for package in "${missing[@]}"; do
  arch=${package##*:}
  [[ "$package" == *:* && "$arch" != "$native" && "$arch" != all ]] || continue
  grep -qx -- "$arch" <<<"$added" || [[ " ${new_architectures[*]} " == *" $arch "* ]] || new_architectures+=("$arch")
done

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt (an upgrade running meanwhile) holds the lock for a while: wait for it.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  for arch in "${new_architectures[@]}"; do
    dpkg --add-architecture "$arch"
  done
  [[ ${#new_architectures[@]} -eq 0 ]] || "${apt[@]}" update
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}" || {
    "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
  }
else
  echo "Missing Debian packages. Install them with:" >&2
  for arch in "${new_architectures[@]}"; do
    echo "  sudo dpkg --add-architecture $arch" >&2
  done
  [[ ${#new_architectures[@]} -eq 0 ]] || echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
