#!/usr/bin/env bash
# Prepares one of the project's Wine prefixes inside the build folder, with the Chinese dialog
# fonts replaced by an installed CJK font so the dialogs' texts render:
#   scripts/wineprefix.sh [win32|win64]   (default win32)
# win32: build/wine, a 32-bit prefix (needs a host that starts i386 programs);
# win64: build/wine64, a 64-bit prefix run by wine64 alone. Quick when the prefix is there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/wine-env.sh"
zof_wine_env "${1:-win32}"
stamp="$WINEPREFIX/.zof-ready"
[ -f "$stamp" ] && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
rm -rf "$WINEPREFIX"
echo "setup: creating the $WINEARCH Wine prefix in $WINEPREFIX"
"$ZOF_WINE" wineboot -i >/dev/null 2>&1 || true
"$ZOF_WINESERVER" -w || true
# A prefix that Wine could not make (no system folder) is an error here, not later in a test.
if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
    echo "setup: Wine could not create the $WINEARCH prefix ($ZOF_WINE wineboot failed)" >&2
    exit 1
fi
reg=$(mktemp --suffix=.reg)
# "宋体" and the other CJK face names map to WenQuanYi Micro Hei; the file is UTF-16 for regedit.
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]' \
  '"SimSun"="WenQuanYi Micro Hei"' '"宋体"="WenQuanYi Micro Hei"' \
  '"NSimSun"="WenQuanYi Micro Hei"' '"新宋体"="WenQuanYi Micro Hei"' \
  '"Microsoft YaHei"="WenQuanYi Micro Hei"' '"微软雅黑"="WenQuanYi Micro Hei"' \
  '"MS Shell Dlg"="WenQuanYi Micro Hei"' '"MS Shell Dlg 2"="WenQuanYi Micro Hei"' \
  '"Tahoma"="WenQuanYi Micro Hei"' '' \
  '[HKEY_CURRENT_USER\Software\Wine\WineDbg]' '"ShowCrashDialog"=dword:00000000' '' \
  | iconv -f UTF-8 -t UTF-16 > "$reg"
"$ZOF_WINE" regedit /S "$("$ZOF_WINE" winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1 || true
"$ZOF_WINESERVER" -w || true
rm -f "$reg"
# The replacements must be in place, or every dialog test would read empty boxes.
if ! grep -q 'WenQuanYi Micro Hei' "$WINEPREFIX/user.reg"; then
    echo "setup: the font replacements did not reach the $WINEARCH prefix" >&2
    exit 1
fi
touch "$stamp"
