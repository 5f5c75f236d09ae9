#!/usr/bin/env bash
# Runs the module's system tests under Xvfb inside a Wine virtual desktop, so that dialogs get
# their frames and captions drawn (there is no window manager) and screenshots show them whole.
# Usage: run-system-tests.sh TEST.exe [arguments...]; passes the test program's exit code on.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
wine_run="$here/scripts/wine-run.sh"
# ZOF_WINE_ARCH (set by the win64 build's test) picks the 64-bit prefix and wine64.
. "$here/scripts/wine-env.sh"
zof_wine_env "${ZOF_WINE_ARCH:-win32}" || exit 2
export ZOF_WINE_ARCH=${ZOF_WINE_ARCH:-win32}
key='HKCU\Software\Wine\Explorer'
# The desktop belongs to the Wine server session: wait until a server left by earlier programs
# (without a display) has gone, so this run's server starts with the X display below. CTest
# runs this test alone (RUN_SERIAL), so nothing else keeps a server alive meanwhile.
"$ZOF_WINESERVER" -w 2>/dev/null || true
inner=$(mktemp)
cat > "$inner" <<INNER
"$wine_run" reg add '$key' /v Desktop /d ZofSystemTests /f >/dev/null 2>&1
"$wine_run" reg add '$key\\Desktops' /v ZofSystemTests /d 1280x1024 /f >/dev/null 2>&1
"$wine_run" "\$@"
code=\$?
"$wine_run" reg delete '$key' /v Desktop /f >/dev/null 2>&1
exit \$code
INNER
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$inner" "$@"
code=$?
rm -f "$inner"
exit $code
