#!/usr/bin/env bash
# Installs the Debian packages listed in the given deps/*.txt files that are not
# installed yet. Lines are package names; '#' starts a comment.
set -euo pipefail
cd "$(dirname "$0")/.."

wanted=()
for list in "$@"; do
  [ -f "$list" ] || continue
  while read -r pkg _; do
    [ -n "$pkg" ] && wanted+=("$pkg")
  done < <(sed 's/#.*//' "$list")
done

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
