#!/usr/bin/env bash
# Configures and builds the project's configurations:
#   build/native   host compiler, Debug with ASan + UBSan (the tests run here)
#   build/release  host compiler, Release (the zof tool and the benchmarks)
#   build/win32    mingw-w64 i686, Release, statically linked (the 32-bit module; tests under Wine)
#   build/win64    mingw-w64 x86-64, the same for the 64-bit module (tests under wine64)
#   build/fuzz     clang with libFuzzer (the fuzz targets)
# Usage: scripts/build.sh [native|release|win32|win64|fuzz ...]   (default: native release win32 win64)
# A configuration may name its targets, e.g. win32:zofsfx,zof builds only those two.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
configs=("$@"); [ ${#configs[@]} -gt 0 ] || configs=(native release win32 win64)
jobs=${ZOF_JOBS:-$(nproc)}
for spec in "${configs[@]}"; do
    c=${spec%%:*}
    targets=()
    [ "$spec" = "$c" ] || IFS=, read -r -a targets <<<"${spec#*:}"
    dir=build/$c
    case $c in
        native)  args=(-DCMAKE_BUILD_TYPE=Debug -DZOF_SANITIZE=ON) ;;
        release) args=(-DCMAKE_BUILD_TYPE=Release -DZOF_TESTS=OFF) ;;
        win32)   args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-i686.cmake") ;;
        win64)   args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake") ;;
        fuzz)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                       -DZOF_FUZZ=ON -DZOF_TESTS=OFF) ;;
        *) echo "build.sh: unknown configuration $c" >&2; exit 2 ;;
    esac
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
    fi
    echo "== building $c${targets:+ (${targets[*]})}"
    if [ ${#targets[@]} -gt 0 ]; then
        cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
    else
        cmake --build "$dir" -j "$jobs"
    fi
done
