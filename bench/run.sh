#!/usr/bin/env bash
# Builds the Release benchmarks and runs them on the shared corpus (made once if missing):
# sizes of our levels 3 and 5 beside gzip -9, zstd -19, xz -6, and decoding throughput beside
# zlib, libdeflate, zstd and xz, all as ratios from one run; the extraction speed of encrypted
# archives against the same archives plain; PPM blocks on text at orders 8, 16, 64 beside
# xz -6. Then the 32-bit Windows decoder
# under Wine (our decoder alone; compare its MiB/s with the native line above).
#   bench/run.sh [--quick] [CORPUS_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quick=()
if [ "${1:-}" = "--quick" ]; then quick=(--quick); shift; fi
corpus=${1:-/tmp/zofcorpus}
[ -f "$corpus/text.bin" ] || bash "$here/../shared/bench/make_corpus.sh" "$corpus"
jobs=${ZOF_JOBS:-2}
cd "$here"
if [ ! -f build/bench/build.ninja ]; then
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOF_TESTS=OFF -DZOF_BENCH=ON >/dev/null
fi
cmake --build build/bench -j "$jobs" --target zofbench zofcryptbench zofppmbench
files=("$corpus/text.bin" "$corpus/x86.bin" "$corpus/mixed.tar")
echo "== native (Release)"
build/bench/bench/zofbench "${quick[@]}" "${files[@]}"
echo "== native (Release): extraction of encrypted archives against plain ones"
build/bench/bench/zofcryptbench "${files[@]}"
echo "== native (Release): PPM blocks on text beside xz -6"
build/bench/bench/zofppmbench "${quick[@]}" "$corpus/text.bin"
if command -v wine >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null; then
    if [ ! -f build/bench-win32/build.ninja ]; then
        cmake -S . -B build/bench-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOF_TESTS=OFF -DZOF_BENCH=ON \
            -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-i686.cmake" >/dev/null
    fi
    cmake --build build/bench-win32 -j "$jobs" --target zofbench
    [ -d build/wine ] || scripts/wineprefix.sh
    echo "== win32 under Wine (our decoder only)"
    WINEPREFIX="$here/build/wine" WINEDEBUG=-all wine build/bench-win32/bench/zofbench.exe "${files[@]}"
else
    echo "== win32 under Wine: skipped (wine or mingw-w64 not installed)"
fi
