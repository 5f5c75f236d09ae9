#!/usr/bin/env bash
# One idempotent set-up step for a fresh Debian 12 machine: installs the toolchains, Wine,
# Xvfb and fonts the build and tests use, then prepares the Wine prefix. Quick when
# everything is already in place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

need=()
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev lld googletest libgtest-dev libgmock-dev
      mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686
      wine wine32:i386 xvfb xauth x11-utils fonts-wqy-microhei imagemagick
      zlib1g-dev libdeflate-dev libzstd-dev liblzma-dev libssl-dev
      xz-utils zstd gzip valgrind file tmux libutf8proc-dev)
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

"$here/scripts/wineprefix.sh"
echo "setup: ready"
