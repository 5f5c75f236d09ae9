#!/usr/bin/env bash
# Runs every test: set-up (idempotent), the native build under ASan/UBSan, the Windows builds
# under Wine, the system tests of the module, and a short bounded run of each fuzz target.
# Windows: where the host starts i386 programs, the win32 suites under 32-bit Wine and the win64
# suites under wine64; elsewhere (or with ZOF_WINDOWS_64_ONLY=1) the win64 suites under wine64
# and the win32 build's images checked without Wine. One line says which ran and why.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. scripts/host-windows.sh
scripts/setup.sh
zof_host_windows
# Where the win32 suites cannot run, only the images they would test are built (and checked
# without Wine below); the test programs of that build would never be started.
if [ "$ZOF_RUN_WIN32" = 1 ]; then win32=win32; else win32=win32:zofsfx,zof; fi
scripts/build.sh native "$win32" win64
echo "== native tests"
ctest --test-dir build/native --output-on-failure -j "$(nproc)"
if [ "$ZOF_RUN_WIN32" = 1 ]; then
    echo "== Windows suites: win32 under 32-bit Wine and win64 under wine64 ($ZOF_WINDOWS_WHY)"
    echo "== win32 tests (Wine)"
    ctest --test-dir build/win32 --output-on-failure -j "$(nproc)"
else
    echo "== Windows suites: win64 under wine64 and the win32 images checked without Wine; the win32 suites did not run: $ZOF_WINDOWS_WHY"
    echo "== win32 images (no Wine)"
    ctest --test-dir build/win32 --output-on-failure -j "$(nproc)" -L nowine
fi
echo "== win64 tests (wine64)"
ctest --test-dir build/win64 --output-on-failure -j "$(nproc)"
if [ -f tests/fuzz/CMakeLists.txt ]; then
    scripts/build.sh fuzz
    echo "== fuzz targets (short runs)"
    ctest --test-dir build/fuzz --output-on-failure -j "$(nproc)"
fi
