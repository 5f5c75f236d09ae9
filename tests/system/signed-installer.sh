#!/usr/bin/env bash
# An installer signed after it was assembled: signing rewrites two fields of the image's headers
# and appends the certificate table behind everything, so the archive is no longer the last
# thing in the file. The signed installer must still extract silently and exactly, and the zof
# tool (the Windows build under Wine, and the host build when one is there) must still list and
# extract it. Last, the installer started without a display must not end with exit code 0
# unless it extracted everything. The certificate is a throw-away one made here.
# Usage: signed-installer.sh ZOF.exe ZOFSFX.exe   (ZOF_WINE_ARCH picks the Wine prefix)
# Exit code 77 when the signing tools are missing (CTest counts it as skipped).
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tool=$1
module=$2
for program in openssl osslsigncode xvfb-run python3; do
    if ! command -v $program >/dev/null; then
        echo "signed-installer: skipped: $program is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
. "$here/scripts/wine-env.sh"
zof_wine_env "${ZOF_WINE_ARCH:-win32}" || exit 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "signed-installer: FAIL: $*"; exit 1; }
wine_run() { "$ZOF_WINE" "$@"; }

mkdir -p files/sub/deeper
head -c 300000 /dev/urandom > files/random.bin
seq 1 20000 > files/sub/numbers.txt
printf 'short\n' > files/sub/deeper/short.txt
: > files/empty.txt
(cd files && wine_run "$tool" a -m3 ../archive.zof random.bin sub empty.txt) >/dev/null \
    || fail "zof a"
wine_run "$tool" sfx "$module" archive.zof setup.exe >/dev/null || fail "zof sfx"

openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=Zof throw-away test signer" >/dev/null 2>&1 || fail "openssl req"
osslsigncode sign -certs cert.pem -key key.pem -n "Zof test installer" -h sha256 \
    -in setup.exe -out signed.exe >sign.log 2>&1 || { cat sign.log; fail "osslsigncode sign"; }

# The certificate table: the security entry of the data directories points at the end of the
# file, behind the archive.
python3 - setup.exe signed.exe <<'PY' || fail "signature layout"
import struct, sys
plain = open(sys.argv[1], 'rb').read()
signed = open(sys.argv[2], 'rb').read()
pe = struct.unpack_from('<I', signed, 0x3C)[0]
magic = struct.unpack_from('<H', signed, pe + 24)[0]
directories = pe + 24 + (96 if magic == 0x10B else 112)
offset, size = struct.unpack_from('<II', signed, directories + 4 * 8)
print("signed-installer: %d bytes unsigned, %d signed; certificate table at %d, %d bytes"
      % (len(plain), len(signed), offset, size))
assert size > 0 and offset + size == len(signed), "no certificate table at the end"
archive_at = plain.find(b'Zof!\x1a\x07')
assert archive_at > 0 and offset >= len(plain), "the table does not follow the archive"
assert signed[archive_at:len(plain)] == plain[archive_at:], "the archive bytes changed"
PY

# Silent extraction of the signed installer under Wine (it is a GUI program: an X server). The
# Wine server the tool runs above started without a display; a program started while it is
# still there gets no windows, so wait until it has gone.
"$ZOF_WINESERVER" -w 2>/dev/null || true
xvfb-run -a "$ZOF_WINE" signed.exe -s2 "-dZ:$work/out" >/dev/null 2>&1
code=$?
[ $code = 0 ] || fail "signed installer ended with exit code $code"
diff -r files out || fail "the signed installer's files differ"
echo "signed-installer: the signed installer extracted every file exactly"

listing=$(wine_run "$tool" l signed.exe 2>&1) || { echo "$listing"; fail "zof l of the signed installer (Windows build)"; }
for name in random.bin numbers.txt short.txt empty.txt; do
    echo "$listing" | grep -q "$name" || { echo "$listing"; fail "zof l does not list $name"; }
done
wine_run "$tool" x -o "Z:$work/out-tool" signed.exe >/dev/null 2>&1 || fail "zof x (Windows build)"
diff -r files out-tool || fail "zof x (Windows build) gave other files"
echo "signed-installer: the Windows zof tool lists and extracts the signed installer"

native=""
for candidate in "$here/build/release/zof" "$here/build/native/zof"; do
    [ -x "$candidate" ] && { native=$candidate; break; }
done
if [ -z "$native" ]; then
    echo "signed-installer: the host zof tool is not built (build/release or build/native): its part is skipped"
else
    "$native" l signed.exe >listing.txt 2>&1 || { cat listing.txt; fail "zof l (host build)"; }
    grep -q numbers.txt listing.txt || fail "host zof l does not list numbers.txt"
    "$native" x -o "$work/out-native" signed.exe >/dev/null 2>&1 || fail "zof x (host build)"
    diff -r files out-native || fail "zof x (host build) gave other files"
    echo "signed-installer: the host zof tool ($native) lists and extracts the signed installer"
fi
# Without a display the start dialog may not be made: then nothing is extracted, and the
# installer must say so by its exit code (2) instead of ending as if it had installed.
"$ZOF_WINESERVER" -w 2>/dev/null || true
env -u DISPLAY -u WAYLAND_DISPLAY "$ZOF_WINE" signed.exe -s2 "-dZ:$work/out-nodisplay" >/dev/null 2>&1
code=$?
if [ $code = 0 ]; then
    diff -r files out-nodisplay >/dev/null 2>&1 || fail "without a display: exit code 0, but the files were not extracted"
    echo "signed-installer: without a display the installer still extracted every file (exit code 0)"
else
    [ $code = 2 ] || fail "without a display: exit code $code, expected 2"
    echo "signed-installer: without a display the installer reports the failure (exit code 2)"
fi
"$ZOF_WINESERVER" -w 2>/dev/null || true
echo "signed-installer: PASS"
