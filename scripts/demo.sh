#!/usr/bin/env bash
# The main job: set up, build, pack an example folder with a script into an archive, join it
# with the module into an installer, and run that installer silently under Wine (in a virtual X
# server: the module is a GUI program even when it shows nothing). Prints the module's report
# (its variables, log lines and exit code) and the files it installed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh
scripts/build.sh native release win32

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/example/docs"
printf 'Zof demo installation\r\n' > "$work/example/readme.txt"
printf 'A document inside a folder.\r\n' > "$work/example/docs/guide.txt"
head -c 300000 /dev/urandom > "$work/example/data.bin"
# The script: a title, a text for the start dialog, and silent mode 1.
printf 'Title=Zof demo\r\nText\r\n{\r\nThis installs the demo files.\r\n}\r\nSilent=1\r\n' > "$work/comment.txt"

(cd "$work" && "$here/build/release/zof" a -m3 -z comment.txt demo.zof example)
build/release/zof sfx build/win32/zofsfx.exe "$work/demo.zof" "$work/demo-setup.exe"
echo "demo: module $(stat -c %s build/win32/zofsfx.exe) bytes + archive $(stat -c %s "$work/demo.zof") bytes -> $work/demo-setup.exe"

# The module has no console: it writes its findings to the file named by ZOFSFX_REPORT.
set +e
ZOFSFX_REPORT=$(winepath -w "$work/report.txt" 2>/dev/null) \
    xvfb-run -a scripts/wine-run.sh "$work/demo-setup.exe" "-d$(winepath -w "$work/installed" 2>/dev/null)"
rc=$?
set -e
echo "demo: the module reported:"
sed 's/^/    /' "$work/report.txt"
echo "demo: process exit code $rc; installed files:"
(cd "$work/installed" && find . -type f -printf '    %p (%s bytes)\n' | sort)
cmp -s "$work/example/data.bin" "$work/installed/example/data.bin" && echo "demo: data.bin is identical"
