#!/usr/bin/env bash
# Installs what building, testing and measuring Velarc Zip needs (Debian packages).
set -euo pipefail
packages=(cmake g++ ninja-build pkg-config zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libssl-dev libdeflate-dev
          libisal-dev
          libgtest-dev googletest
          qt6-base-dev qt6-translations-l10n xvfb xauth
          zip unzip 7zip libarchive-tools python3
          librsvg2-bin desktop-file-utils appstream dpkg-dev file xdg-utils clang-format)
if [[ "${VELARC_FUZZ:-0}" == 1 ]]; then packages+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [[ $(id -u) == 0 ]] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
