#!/usr/bin/env bash
# Runs a Windows program under the project's own Wine prefix (made by scripts/wineprefix.sh)
# and passes its exit code through. Used by CTest as the cross-compiling emulator.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ZOF_WINEPREFIX:-$here/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
