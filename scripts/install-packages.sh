#!/usr/bin/env bash
# Usage: install-packages.sh GROUP...
# Installs whatever is missing from the named groups of packages.txt.
set -euo pipefail

if ! command -v dpkg-query >/dev/null; then
    echo "This is not Debian: assuming that the tools in packages.txt are installed."
    exit 0
fi

missing=()
while read -r group packages; do
    [[ " $* " == *" $group "* ]] || continue
    for package in $packages; do
        state=$(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null || true)
        [[ $state == installed* ]] || missing+=("$package")
    done
done <"$(dirname "$0")/../packages.txt"
((${#missing[@]})) || exit 0

echo "Installing ${missing[*]}"
as_root=(env -u TMPDIR DEBIAN_FRONTEND=noninteractive)
((EUID == 0)) || as_root=(sudo "${as_root[@]}")
"${as_root[@]}" apt-get -q update </dev/null
"${as_root[@]}" apt-get -q install -y --no-install-recommends "${missing[@]}" </dev/null
