#!/usr/bin/env bash
# The main job: set up, build both targets, then run the module under Wine and show what it
# found in its own file. For now the payload is a bare archive signature appended to the
# module; later this packs an example folder into an installer and runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh
scripts/build.sh native release win32

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/win32/zofsfx.exe "$work/demo-setup.exe"
printf 'Zof!\x1a\x07\x01\x00' >> "$work/demo-setup.exe"
echo "demo: module $(stat -c %s build/win32/zofsfx.exe) bytes, payload appended -> $work/demo-setup.exe"
# The module is a GUI program without a console: it writes its findings to the file named by
# ZOFSFX_REPORT, which the demo prints.
set +e
ZOFSFX_REPORT=$(winepath -w "$work/report.txt" 2>/dev/null) \
    scripts/wine-run.sh "$work/demo-setup.exe" -s2 '-dC:\Program Files\Demo' '-sp/quiet'
rc=$?
set -e
echo "demo: the module reported:"
sed 's/^/    /' "$work/report.txt"
echo "demo: process exit code $rc"
