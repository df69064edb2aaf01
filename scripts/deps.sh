#!/usr/bin/env bash
# Installs what building and testing KESTRAN needs, when it is missing.
# Usage: scripts/deps.sh [extra Debian packages...]
set -euo pipefail

# util-linux (setpriv, unshare): the runs as another user on a read-only tree, repeated by hand.
packages=(cmake ninja-build g++ libgtest-dev libarchive-dev nlohmann-json3-dev zip unzip arj p7zip-full
    lhasa util-linux "$@")
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
else
    echo "Please install: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
