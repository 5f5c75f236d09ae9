#!/usr/bin/env bash
# Counts the instructions per output byte of decoding our level-3 stream (5.0 and 2.9 formats),
# zlib -9 and libdeflate -9 on a sample of each corpus file, under callgrind. Counts do not drift with the
# machine's load the way timings do, so decoder changes are judged by these. The sample is
# 8 pieces of MIB/8 MiB taken at every eighth of the file, so every part of a file that groups
# different kinds of data (mixed.tar) is represented. The last two columns are our 5.0 count
# divided by libdeflate's and zlib's from the same run (below 1 means fewer instructions).
#   bench/callgrind.sh [MIB] [CORPUS_DIR]      (default 4 MiB of /tmp/zofcorpus)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-4}
corpus=${2:-/tmp/zofcorpus}
[ -f "$corpus/text.bin" ] || bash "$here/../shared/bench/make_corpus.sh" "$corpus"
cd "$here"
if [ ! -f build/bench/build.ninja ]; then
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOF_TESTS=OFF -DZOF_BENCH=ON >/dev/null
fi
cmake --build build/bench -j "${ZOF_JOBS:-2}" --target zofbench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-10s %10s %10s %10s %12s %12s %10s\n' file zof zof29 zlib libdeflate zof/libdefl zof/zlib
for name in text.bin x86.bin mixed.tar; do
    size=$(stat -c %s "$corpus/$name")
    piece=$((mib * 1048576 / 8))
    : >"$work/$name"
    for k in 0 1 2 3 4 5 6 7; do
        dd if="$corpus/$name" iflag=skip_bytes,count_bytes skip=$((k * (size / 8))) count=$piece \
            status=none >>"$work/$name"
    done
    # glibc copies and clears large blocks with rep movsb / rep stosb, which callgrind counts
    # at one or more per byte moved although the processor moves 32 or more bytes a step: the decoders
    # that copy their output out of a window (ours) or clear a buffer would be charged several
    # instructions per byte that are not there. With the thresholds out of reach glibc takes its
    # vector loops instead, whose counts are what the processor executes. Same for every codec.
    GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=4294967295:glibc.cpu.x86_rep_stosb_threshold=4294967295 \
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.cg" \
        build/bench/bench/zofbench --profile "$work/$name" >/dev/null 2>"$work/$name.log"
    callgrind_annotate --inclusive=yes --threshold=100 "$work/$name.cg" >"$work/$name.txt"
    per_byte() {
        local ir
        ir=$(grep -m1 "$1" "$work/$name.txt" | awk '{gsub(",", "", $1); print $1}')
        awk -v ir="${ir:-0}" -v n=$((mib * 1048576)) 'BEGIN { printf "%.2f", ir / n }'
    }
    zof=$(per_byte 'ProfileZof(')
    zlib=$(per_byte 'ProfileZlib(')
    libdeflate=$(per_byte 'ProfileLibdeflate(')
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
    printf '%-10s %10s %10s %10s %12s %12s %10s\n' "$name" "$zof" "$(per_byte 'ProfileZof29(')" "$zlib" \
        "$libdeflate" "$(ratio "$zof" "$libdeflate")" "$(ratio "$zof" "$zlib")"
done
