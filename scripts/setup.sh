#!/usr/bin/env bash
# One idempotent set-up step for a fresh Debian 12 machine: installs the toolchains, Wine,
# Xvfb and fonts the build and tests use, then prepares the Wine prefixes. Quick when
# everything is already in place.
# Where the host starts i386 programs, 32-bit Wine is installed and both prefixes are made;
# where it cannot (or ZOF_WINDOWS_64_ONLY=1), only the 64-bit prefix, run by wine64.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/host-windows.sh"

need=()
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev lld googletest libgtest-dev libgmock-dev
      mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64
      binutils-mingw-w64-x86-64 wine wine64 xvfb xauth x11-utils fonts-wqy-microhei imagemagick
      zlib1g-dev libdeflate-dev libzstd-dev liblzma-dev libssl-dev
      xz-utils zstd gzip valgrind file tmux libutf8proc-dev python3-ppmd osslsigncode openssl)
i386=0
zof_i386_starts && i386=1
# 32-bit Wine only where i386 programs start: elsewhere it could be installed but never run.
[ $i386 = 1 ] && pkgs+=(wine32:i386)
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "setup: installing ${need[*]}"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if [ $i386 = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

zof_host_windows
if [ "$ZOF_RUN_WIN32" = 1 ]; then
    echo "setup: Windows builds: win32 under 32-bit Wine and win64 under wine64 ($ZOF_WINDOWS_WHY)"
    "$here/scripts/wineprefix.sh" win32
else
    echo "setup: Windows builds: win64 under wine64 only ($ZOF_WINDOWS_WHY)"
fi
"$here/scripts/wineprefix.sh" win64
echo "setup: ready"
