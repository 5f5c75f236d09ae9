#!/usr/bin/env bash
# Runs a 64-bit Windows program under wine64 in the project's 64-bit prefix; the emulator of
# the win64 build.
ZOF_WINE_ARCH=win64 exec "$(dirname "$0")/wine-run.sh" "$@"
