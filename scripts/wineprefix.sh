#!/usr/bin/env bash
# Prepares the project's Wine prefix inside the build folder: a 32-bit prefix, Chinese
# dialog fonts replaced by an installed CJK font so the dialogs' texts render. Quick when
# the prefix is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ZOF_WINEPREFIX:-$here/build/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
stamp="$WINEPREFIX/.zof-ready"
[ -f "$stamp" ] && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
rm -rf "$WINEPREFIX"
echo "setup: creating the Wine prefix in $WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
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
wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1 || true
wineserver -w || true
rm -f "$reg"
touch "$stamp"
