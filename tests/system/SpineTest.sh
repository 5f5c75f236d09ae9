#!/usr/bin/env bash
# The module's spine under Wine: a payload appended to the module is found at the module's own
# length, the command line and the environment variables are published, the exit code follows
# the outcome, and the -p password never reaches the report.
# Usage: SpineTest.sh MODULE.exe WINE-RUN-SCRIPT
set -uo pipefail
module=$1
winerun=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # check DESCRIPTION CONDITION...
    local what=$1; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

run_module() {  # run_module EXE ARGS... -> sets rc, report
    local exe=$1; shift
    rm -f "$work/report.txt"
    ZOFSFX_REPORT=$(winepath -w "$work/report.txt" 2>/dev/null) "$winerun" "$exe" "$@"
    rc=$?
    report=$(cat "$work/report.txt" 2>/dev/null || true)
}

module_size=$(stat -c %s "$module")

# 0. The module is a 32-bit GUI program carrying its manifest.
check "PE32 GUI executable" bash -c 'file "$0" | grep -q "PE32 executable (GUI) Intel 80386"' "$module"
check "manifest asks for no elevation" grep -qa 'level="asInvoker"' "$module"
check "manifest declares DPI awareness" grep -qa '<dpiAware' "$module"

# 1. A 5.0-format payload behind the module.
cp "$module" "$work/setup.exe"
printf 'Zof!\x1a\x07\x01\x00payload' >> "$work/setup.exe"
run_module "$work/setup.exe" -s2 '-dC:\My Dir' -psecret '-sp/quiet /x'
echo "--- report 1"; echo "$report"
check "exit code 0 with an archive" test "$rc" -eq 0
check "archive found at the module's length" grep -q "^archive: format 5.0 at offset $module_size\$" <<<"$report"
check "silent mode 2 from the command line" grep -q '^silent mode: 2 (command line)$' <<<"$report"
check "destination with a blank" grep -qF 'destination: "C:\My Dir"' <<<"$report"
check "setup parameters" grep -qF 'setup parameters: "/quiet /x"' <<<"$report"
check "sfxpar is the line after the program" grep -qF 'sfxpar="-s2 ' <<<"$report"
check "sfxcmd holds the line" grep -q '^sfxcmd=".*setup.exe.* -s2 .*-sp/quiet /x' <<<"$report"
check "sfxname is the module path" grep -qi '^sfxname=".*setup.exe"$' <<<"$report"
check "sfxstime has its form" grep -Eq '^sfxstime="[0-9]{4}(-[0-9]{2}){5}-[0-9]{3}"$' <<<"$report"
check "password noted, never shown or published" bash -c '! grep -q "secret" <<<"$0" && grep -q "^password: given$" <<<"$0"' "$report"

# 2. The bare module carries no archive: message 140 and exit code 2.
cp "$module" "$work/bare.exe"
run_module "$work/bare.exe"
echo "--- report 2"; echo "$report"
check "exit code 2 without an archive" test "$rc" -eq 2
check "bad-archive message" grep -q '^log: 这个压缩文件格式未知或者数据已经被损坏$' <<<"$report"
check "no signature found in the module's own code" grep -q '^archive: format none$' <<<"$report"

# 3. A newer format is refused the same way.
cp "$module" "$work/future.exe"
printf 'Zof!\x1a\x07\x03' >> "$work/future.exe"
run_module "$work/future.exe" -s
check "exit code 2 for a newer format" test "$rc" -eq 2
check "newer format named" grep -q "^archive: format newer than 5.0 at offset $module_size\$" <<<"$report"

echo "$failures failure(s)"
test "$failures" -eq 0
