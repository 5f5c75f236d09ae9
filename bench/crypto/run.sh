#!/usr/bin/env bash
# Builds the crypto benchmark in its own Release configuration (build/bench-crypto, tests off)
# and runs it. It reports figures; it is not part of the test run.
# Usage: bench/crypto/run.sh [buffer MiB]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
dir=build/bench-crypto
if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOF_TESTS=OFF -DZOF_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "${ZOF_JOBS:-2}" --target crypto_bench
"$dir/bench/crypto/crypto_bench" "$@"
