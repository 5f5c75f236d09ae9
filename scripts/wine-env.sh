# shellcheck shell=bash
# Sourced by the scripts that run Windows programs: `zof_wine_env win32|win64` sets up the Wine
# prefix and the Wine programs of one Windows build.
#   win32: the 32-bit prefix build/wine, run by `wine` (32-bit Wine: the host must start i386
#          programs).
#   win64: the 64-bit prefix build/wine64, run by the 64-bit loader and server directly, so
#          nothing 32-bit is started (the `wine` front end would pick 32-bit Wine when installed).
# Exports WINEPREFIX, WINEARCH, WINEDEBUG, WINEDLLOVERRIDES (and WINELOADER, WINESERVER for win64)
# and sets ZOF_WINE and ZOF_WINESERVER to the programs to start.
zof_wine_env() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    export WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    case $1 in
        win32)
            export WINEPREFIX=${ZOF_WINEPREFIX:-$root/build/wine} WINEARCH=win32
            ZOF_WINE=wine
            ZOF_WINESERVER=wineserver
            ;;
        win64)
            export WINEPREFIX=${ZOF_WINEPREFIX64:-$root/build/wine64} WINEARCH=win64
            ZOF_WINE=/usr/lib/wine/wine64
            ZOF_WINESERVER=/usr/lib/wine/wineserver64
            [ -x "$ZOF_WINE" ] || ZOF_WINE=$(command -v wine64 || echo wine64)
            [ -x "$ZOF_WINESERVER" ] || ZOF_WINESERVER=$(command -v wineserver64 || echo wineserver64)
            export WINELOADER=$ZOF_WINE WINESERVER=$ZOF_WINESERVER
            ;;
        *) echo "wine-env.sh: unknown Windows build '$1'" >&2; return 2 ;;
    esac
}
