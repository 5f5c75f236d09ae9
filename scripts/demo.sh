#!/usr/bin/env bash
# The main job: set up, build, pack the example folder (examples/demo) with its script into an
# archive, join it with the module into an installer, and run that installer under Wine:
#   1. with its start dialog shown, to keep a screenshot of it (the run is then closed);
#   2. in silent mode 2 into a folder: the dialog shows its progress while it extracts (kept as
#      screenshots), then the script's setup program runs and its exit code comes back.
# Then the installed files are checked against the example. Screenshots go to build/demo/.
# The installer is the 32-bit one (demo-setup.exe). Where the host cannot start i386 programs
# (or ZOF_WINDOWS_64_ONLY=1), 32-bit Wine cannot run it: the same archive joined with the 64-bit
# module (demo-setup64.exe) is run and checked instead, and the output says so.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. scripts/host-windows.sh
scripts/setup.sh
zof_host_windows
if [ "$ZOF_RUN_WIN32" = 1 ]; then
    run_arch=win32
    scripts/build.sh release win32:zofsfx,sfx_probe
else
    run_arch=win64
    scripts/build.sh release win32:zofsfx win64:zofsfx,sfx_probe
fi
. scripts/wine-env.sh

out="$here/build/demo"
rm -rf "$out"; mkdir -p "$out"
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The example's files, the stand-in setup program (it records what it sees and returns 0) and a
# large data file so that the progress phase lasts long enough to be seen.
cp -r examples/demo/files "$work/ZofDemo"
cp "build/$run_arch/tests/system/sfx_probe.exe" "$work/ZofDemo/setup.exe"
head -c $((160 * 1024 * 1024)) /dev/urandom > "$work/ZofDemo/data.bin"

# The archive holds the folder's contents, so the script's setup program lies at the top of the
# destination, where the module runs it.
(cd "$work/ZofDemo" && "$here/build/release/zof" a -q -m1 -z "$here/examples/demo/script.txt" ../demo.zof ./*)
build/release/zof sfx build/win32/zofsfx.exe "$work/demo.zof" "$out/demo-setup.exe"
echo "demo: module $(stat -c %s build/win32/zofsfx.exe) bytes + archive $(stat -c %s "$work/demo.zof") bytes -> build/demo/demo-setup.exe"
build/release/zof l "$out/demo-setup.exe" | sed 's/^/    /'
installer="$out/demo-setup.exe"
if [ "$run_arch" = win64 ]; then
    build/release/zof sfx build/win64/zofsfx.exe "$work/demo.zof" "$out/demo-setup64.exe"
    installer="$out/demo-setup64.exe"
    echo "demo: $ZOF_WINDOWS_WHY: the 32-bit installer is made but not run here; running the"
    echo "      64-bit installer joined from the same archive instead: build/demo/demo-setup64.exe"
    echo "      (64-bit module $(stat -c %s build/win64/zofsfx.exe) bytes; the archive's setup.exe is the 64-bit probe)"
fi

# A virtual X server and a Wine virtual desktop, so the dialogs are drawn with their frames.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
sleep 1
zof_wine_env "$run_arch"
export ZOF_WINE_ARCH=$run_arch
"$ZOF_WINESERVER" -w 2>/dev/null || true
winepath() { "$ZOF_WINE" winepath "$@"; }
desktop() { scripts/wine-run.sh explorer "/desktop=ZofDemo,1024x768" "$@"; }
dest_win=$(winepath -w "$work/installed" 2>/dev/null)

# 1. The start dialog, as the person running the installer sees it.
desktop "$(winepath -w "$installer" 2>/dev/null)" "-d$dest_win" &
run=$!
sleep 6
import -display "$display" -window root "$out/start-dialog.png"
"$ZOF_WINESERVER" -k 2>/dev/null || true
wait "$run" 2>/dev/null || true
rm -rf "$work/installed"
echo "demo: screenshot of the start dialog: build/demo/start-dialog.png"

# 2. Silent mode 2 into the folder, with screenshots while it extracts.
export ZOF_PROBE_OUT=$(winepath -w "$work/setup-saw.txt" 2>/dev/null)
export ZOFSFX_REPORT=$(winepath -w "$work/report.txt" 2>/dev/null)
desktop "$(winepath -w "$installer" 2>/dev/null)" -s2 "-d$dest_win" &
run=$!
shot=0
while kill -0 "$run" 2>/dev/null && [ $shot -lt 30 ]; do
    sleep 0.3
    shot=$((shot + 1))
    import -display "$display" -window root "$out/progress-$(printf %02d $shot).png" 2>/dev/null || true
done
# A run still going after two minutes waits for something nobody will answer: keep a picture
# of it and end it.
for _ in $(seq 240); do kill -0 "$run" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$run" 2>/dev/null; then
    import -display "$display" -window root "$out/stuck.png" 2>/dev/null || true
    echo "demo: the installer did not finish; its screen is in build/demo/stuck.png"
    "$ZOF_WINESERVER" -k 2>/dev/null || true
fi
set +e
wait "$run"
set -e
"$ZOF_WINESERVER" -w 2>/dev/null || true
echo "demo: the module reported:"
sed 's/^/    /' "$work/report.txt"
code=$(sed -n 's/^exit code: //p' "$work/report.txt" | tr -d '\r')
# The screenshots taken while the dialog was on the screen are the detailed (large) ones; an
# empty desktop compresses to almost nothing. The largest is kept as the progress phase.
progress=$(ls -S "$out"/progress-*.png 2>/dev/null | head -n 1)
[ -n "$progress" ] && cp "$progress" "$out/progress.png" && echo "demo: screenshot of the progress phase: build/demo/progress.png"

echo "demo: the setup program saw:"
iconv -f UTF-8 -t UTF-8 "$work/setup-saw.txt" 2>/dev/null | sed 's/^/    /' || echo "    (nothing: it did not run)"

echo "demo: checking the installed files against the example"
status=0
[ "$code" = "0" ] || { echo "demo: FAILED: the installer's exit code is '$code'"; status=1; }
if ! diff -r "$work/ZofDemo" "$work/installed" >/dev/null; then
    echo "demo: FAILED: the installed tree differs from the example"; status=1
fi
[ -s "$work/setup-saw.txt" ] || { echo "demo: FAILED: the setup program did not run"; status=1; }
[ $status -eq 0 ] && echo "demo: OK — $(basename "$installer") ($run_arch): $(find "$work/installed" -type f | wc -l) files installed byte for byte, setup ran, exit code 0"
exit $status
