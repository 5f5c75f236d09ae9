#!/usr/bin/env bash
# Runs every test: set-up (idempotent), the native build under ASan/UBSan, the win32 build
# under Wine, the system tests of the module, and a short bounded run of each fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh
scripts/build.sh native win32
echo "== native tests"
ctest --test-dir build/native --output-on-failure -j "$(nproc)"
echo "== win32 tests (Wine)"
ctest --test-dir build/win32 --output-on-failure -j "$(nproc)"
if [ -f tests/fuzz/CMakeLists.txt ]; then
    scripts/build.sh fuzz
    echo "== fuzz targets (short runs)"
    ctest --test-dir build/fuzz --output-on-failure -j "$(nproc)"
fi
