#!/usr/bin/env bash
# Builds the Release benchmarks and runs them on the shared corpus (made once if missing):
# sizes and compression speed of our levels 3 and 5 beside gzip -9, zstd -19, xz -6, level 5
# with two threads against one, and decoding throughput beside zlib, libdeflate, zstd and xz,
# all as ratios from one run; peak memory of zof a and zof x; zof a -m3 with two threads against
# one, the whole tool (the compressor figures above leave out its check); the extraction speed
# of encrypted archives against the same archives plain; PPM blocks on text at orders 8, 16, 64
# beside xz -6. Then the Windows decoder under Wine (our decoder alone; compare its MiB/s with
# the native line above).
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
echo "== native (Release): peak resident memory of zof a (-m3, -m5) and zof x on each file"
cmake --build build/bench -j "$jobs" --target zof
rss=$(mktemp -d)
for f in "${files[@]}"; do
    for m in 3 5; do
        /usr/bin/time -f "%M" -o "$rss/kb" build/bench/zof a -q -m$m "$rss/a.zof" "$f"
        a_kb=$(cat "$rss/kb")
        /usr/bin/time -f "%M" -o "$rss/kb" build/bench/zof x -q "$rss/a.zof" -o "$rss/out"
        echo "$(basename "$f") -m$m: zof a $((a_kb / 1024)) MiB, zof x $(($(cat "$rss/kb") / 1024)) MiB (file $(($(stat -c %s "$f") / 1048576)) MiB)"
        rm -rf "$rss/a.zof" "$rss/out"
    done
done
echo "== native (Release): zof a -m3 with two threads against one, the whole tool (packing and the check"
echo "   of the packed data beside it); median wall time of three runs each, taken in turn"
for f in "${files[@]}"; do
    for run in 1 2 3; do
        for t in 1 2; do
            start=$(date +%s%N)
            build/bench/zof a -q -m3 -mt$t "$rss/t$t.zof" "$f"
            echo $(( $(date +%s%N) - start )) >>"$rss/ns$t"
            rm -f "$rss/t$t.zof"
        done
    done
    one=$(sort -n "$rss/ns1" | sed -n 2p)
    two=$(sort -n "$rss/ns2" | sed -n 2p)
    awk -v f="$(basename "$f")" -v a="$one" -v b="$two" \
        'BEGIN { printf "%s -m3: 1 thread %.2f s, 2 threads %.2f s: %.2fx\n", f, a / 1e9, b / 1e9, a / b }'
    rm -f "$rss/ns1" "$rss/ns2"
done
rm -rf "$rss"
echo "== native (Release): extraction of encrypted archives against plain ones"
build/bench/bench/zofcryptbench "${files[@]}"
echo "== native (Release): PPM blocks on text beside xz -6"
build/bench/bench/zofppmbench "${quick[@]}" "$corpus/text.bin"
# The Windows decoder under Wine: the 32-bit build where the host starts i386 programs, the
# 64-bit build under wine64 elsewhere (or with ZOF_WINDOWS_64_ONLY=1).
. scripts/host-windows.sh
zof_host_windows
if [ "$ZOF_RUN_WIN32" = 1 ]; then
    arch=win32 toolchain=mingw-w64-i686 compiler=i686-w64-mingw32-g++
else
    arch=win64 toolchain=mingw-w64-x86_64 compiler=x86_64-w64-mingw32-g++
fi
. scripts/wine-env.sh
zof_wine_env "$arch"
if command -v "$ZOF_WINE" >/dev/null && command -v "$compiler" >/dev/null; then
    if [ ! -f build/bench-$arch/build.ninja ]; then
        cmake -S . -B build/bench-$arch -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOF_TESTS=OFF -DZOF_BENCH=ON \
            -DCMAKE_TOOLCHAIN_FILE="$here/cmake/$toolchain.cmake" >/dev/null
    fi
    cmake --build build/bench-$arch -j "$jobs" --target zofbench
    [ -f "$WINEPREFIX/.zof-ready" ] || scripts/wineprefix.sh "$arch"
    echo "== $arch under Wine (our decoder only; $ZOF_WINDOWS_WHY)"
    "$ZOF_WINE" build/bench-$arch/bench/zofbench.exe "${files[@]}"
else
    echo "== $arch under Wine: skipped (Wine for $arch or mingw-w64 not installed)"
fi
