#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

need=(build-essential cmake ninja-build googletest libgtest-dev libgmock-dev
      clang libclang-rt-14-dev clang-format python3 python3-serial ser2net tmux
      dpkg-dev file man-db unzip
      # The line of port servers: its hosts' links (vde_switch, wirefilter), a host cut
      # off (nft), the round trip (ping).
      vde2 nftables iputils-ping iproute2
      # The packages' checks: lintian on the .debs, desktop-file-validate on the entry.
      lintian desktop-file-utils
      # The Qt windows, and the desktop their end-to-end tests run on.
      qt6-base-dev xvfb openbox xdotool x11-utils imagemagick fonts-dejavu-core)
if [ "${DOWNLOADER_WINDOWS:-1}" = 1 ]; then
  # fonts-wine: the "MS Sans Serif" and Tahoma the Windows windows are laid out in.
  # nsis: makensis, which builds the Windows installer.
  need+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386 fonts-wine nsis)
fi

missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -q i386 || $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
