#!/usr/bin/env bash
# Runs a Windows program under the project's own Wine prefix (made by scripts/wineprefix.sh)
# and passes its exit code through. Used by CTest as the cross-compiling emulator of the win32
# build; ZOF_WINE_ARCH=win64 (as scripts/wine64-run.sh sets) runs the 64-bit prefix instead.
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-env.sh"
zof_wine_env "${ZOF_WINE_ARCH:-win32}" || exit 2
exec "$ZOF_WINE" "$@"
