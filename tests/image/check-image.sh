#!/usr/bin/env bash
# Checks a Windows image of the build without running it (no Wine needed), so the 32-bit build
# is still checked on hosts where 32-bit Wine cannot run:
#   check-image.sh OBJDUMP IMAGE x86|amd64 module|tool
# Both: PE32 for x86 or PE32+ for amd64, and only system DLLs imported (everything else is
# linked in statically). module: a GUI program with its manifest (asInvoker, DPI aware, the
# common controls of the same processor) and its resources (dialogs, strings, icon, logo,
# version). tool: a console program.
set -uo pipefail
objdump=$1 image=$2 arch=$3 kind=$4
failed=0
fail() { echo "FAIL: $(basename "$image"): $*"; failed=1; }
[ -s "$image" ] || { echo "FAIL: $image is missing"; exit 1; }
headers=$("$objdump" -p "$image") || { echo "FAIL: $objdump cannot read $image"; exit 1; }

case $arch in
    x86)   format=pei-i386   magic='010b	(PE32)' ;;
    amd64) format=pei-x86-64 magic='020b	(PE32+)' ;;
    *) echo "check-image.sh: unknown processor $arch" >&2; exit 2 ;;
esac
grep -q "file format $format\$" <<<"$headers" || fail "not a $format image: $(grep -m1 'file format' <<<"$headers")"
grep -q "^Magic[[:space:]]*$magic" <<<"$headers" || fail "optional header is not $magic"
case $kind in
    module) subsystem='(Windows GUI)' ;;
    tool)   subsystem='(Windows CUI)' ;;
    *) echo "check-image.sh: unknown kind $kind" >&2; exit 2 ;;
esac
grep -q "^Subsystem[[:space:]].*$subsystem" <<<"$headers" ||
    fail "subsystem is not $subsystem: $(grep '^Subsystem' <<<"$headers")"

# Imports: the system's own DLLs only; a runtime DLL (libstdc++, libgcc, winpthread) would
# have to be shipped beside the program.
system_dlls=' kernel32 user32 gdi32 gdiplus comctl32 comdlg32 shell32 shlwapi ole32 oleaut32
    advapi32 crypt32 msvcrt uxtheme version ws2_32 bcrypt '
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr -d '\r')
[ -n "$dlls" ] || fail "no import table found"
for dll in $dlls; do
    name=$(tr 'A-Z' 'a-z' <<<"${dll%.*}")
    case "$system_dlls" in *" $name"[[:space:]]*) ;; *) fail "imports $dll, which is not a system DLL" ;; esac
done

if [ "$kind" = module ]; then
    # Resource types (first level) and the names or ids below them (second level).
    resources=$(awk '
        function key() { return ($3 == "name:") ? $(NF - 2) : $4 }
        /^[0-9a-f]+   Entry: / { type = key(); next }
        /^[0-9a-f]+     Entry: / { print type, key() }
    ' <<<"$headers" | sed 's/,//g')
    has() { grep -qx -- "$1" <<<"$resources"; }
    has '0x000018 0x000001' || fail "no manifest resource (type 24, id 1)"
    for dialog in STARTDLG REPLACEFILEDLG RENAMEDLG GETPASSWORD1 ASKNEXTVOL LICENSEDLG; do
        has "0x000005 $dialog" || fail "no dialog $dialog"
    done
    grep -q '^0x000006 ' <<<"$resources" || fail "no string table"
    grep -q '^0x00000e ' <<<"$resources" || fail "no icon group"
    grep -q '^0x000003 ' <<<"$resources" || fail "no icon"
    grep -q '^0x000010 ' <<<"$resources" || fail "no version record"
    [ "$(grep -c '^PNG ' <<<"$resources")" -ge 2 ] || fail "the two logo images (PNG) are not both there"

    manifest=$(tr '\0' '\n' <"$image" | sed -n '/<assembly /,/<\/assembly>/p')
    [ -n "$manifest" ] || fail "no manifest text in the image"
    grep -q 'level="asInvoker"' <<<"$manifest" || fail "manifest: not asInvoker"
    grep -q '<dpiAware' <<<"$manifest" || fail "manifest: not DPI aware"
    controls=$(tr '\n' ' ' <<<"$manifest" | grep -o 'name="Microsoft.Windows.Common-Controls"[^>]*')
    [ -n "$controls" ] || fail "manifest: no common controls 6 dependency"
    grep -q 'version="6.0.0.0"' <<<"$controls" || fail "manifest: common controls are not version 6"
    grep -q "processorArchitecture=\"$arch\"" <<<"$controls" ||
        fail "manifest: the common controls are not asked for $arch: $controls"
    [ "$(grep -o 'processorArchitecture="[^"]*"' <<<"$manifest" | sort -u)" = "processorArchitecture=\"$arch\"" ] ||
        fail "manifest: another processor is named"
fi

[ $failed = 0 ] && echo "$(basename "$image"): $format, $subsystem, imports $(echo $dlls | tr ' ' ','), checked"
exit $failed
