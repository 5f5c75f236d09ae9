# shellcheck shell=bash
# Sourced by set-up, tests, demo and benchmarks: which Windows builds this host can run.
# `zof_host_windows` sets
#   ZOF_RUN_WIN32  1 when 32-bit Wine can run here (the host starts i386 programs), else 0;
#   ZOF_WINDOWS_WHY  the reason, for the one line that says which Windows suites run.
# The 64-bit build runs under wine64 on every x86-64 host. ZOF_WINDOWS_64_ONLY=1 takes the
# 64-bit-only path even where i386 programs start, so that path can be tried anywhere.
# Nothing is registered with the system to make i386 programs start: the project adapts.

# Starts a minimal static i386 program (an ELF header, one loadable segment and the exit system
# call with code 42) and tells whether it ran. Some x86-64 kernels are built or booted without
# the 32-bit entry: there every i386 program, Wine's included, fails with "Exec format error".
zof_i386_starts() {
    local root probe out code
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    # Inside build/, where the project's programs run anyway (a temporary folder may be noexec).
    mkdir -p "$root/build"
    probe=$(mktemp "$root/build/.i386-probe.XXXXXX")
    printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\10\64\0\0\0\0\0\0\0\0\0\0\0' >"$probe"
    printf '\64\0\40\0\1\0\0\0\0\0\0\0' >>"$probe"
    printf '\1\0\0\0\0\0\0\0\0\200\4\10\0\200\4\10\140\0\0\0\140\0\0\0\5\0\0\0\0\20\0\0' >>"$probe"
    printf '\273\52\0\0\0\270\1\0\0\0\315\200' >>"$probe"
    chmod +x "$probe"
    out=$("$probe" 2>&1)
    code=$?
    rm -f "$probe"
    ZOF_I386_ERROR=""
    [ $code -eq 42 ] && return 0
    ZOF_I386_ERROR=$(printf '%s' "$out" | sed -n 's/.*: \([^:]*\)$/\1/p' | tail -n 1)
    [ -n "$ZOF_I386_ERROR" ] || ZOF_I386_ERROR="exit code $code"
    return 1
}

zof_host_windows() {
    if [ "${ZOF_WINDOWS_64_ONLY:-0}" = 1 ]; then
        ZOF_RUN_WIN32=0
        ZOF_WINDOWS_WHY="ZOF_WINDOWS_64_ONLY=1 asks for the 64-bit-only path"
    elif zof_i386_starts; then
        ZOF_RUN_WIN32=1
        ZOF_WINDOWS_WHY="this host starts i386 programs"
    else
        ZOF_RUN_WIN32=0
        ZOF_WINDOWS_WHY="this host cannot start i386 programs ($ZOF_I386_ERROR), so 32-bit Wine cannot run"
    fi
}
