#!/usr/bin/env bash
# A fuzzing campaign: runs every fuzz target (or the ones named) in turn for a time budget each,
# starting from its corpus in tests/fuzz/corpus/<target>/, then merges what it found back into
# that corpus (libFuzzer -merge=1: only inputs that reach new code are added), so each long run
# builds on the last. Commit the grown corpora afterwards.
#
# Usage: tests/fuzz/run-campaign.sh [-t seconds-per-target] [target ...]
#   ZOF_CAMPAIGN_NO_BUILD=1   do not (re)build the fuzz configuration first
#   ZOF_CORPUS_BUDGET_KB=N    a corpus above this size is minimized afresh (default 300)
# One target runs at a time, in one process (the machine is shared). Crashes, leaks and
# timeouts are kept under build/fuzz/campaign/<target>/ and make the script fail at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
seconds=600
while getopts t: opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        *) echo "usage: $0 [-t seconds-per-target] [target ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
budget_kb=${ZOF_CORPUS_BUDGET_KB:-300}
[ "${ZOF_CAMPAIGN_NO_BUILD:-0}" = 1 ] || scripts/build.sh fuzz
bin=build/fuzz/tests/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in tests/fuzz/Fuzz*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

dict_of() {
    awk -v t="$1" '$1 == t { print $2 }' tests/fuzz/dict/targets.txt
}

failed=()
summary=()
for target in "${targets[@]}"; do
    exe=$bin/$target
    [ -x "$exe" ] || { echo "run-campaign: no program $exe" >&2; exit 2; }
    corpus=tests/fuzz/corpus/$target
    work=build/fuzz/campaign/$target
    rm -rf "$work/new" "$work/fresh"
    mkdir -p "$corpus" "$work/new" "$work/fresh"
    # The time limit per input allows for a shared, busy machine: a 1.5-format key derivation
    # under the sanitizers alone takes a good part of a second.
    options=(-rss_limit_mb=2048 -timeout=30 -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/")
    dict=$(dict_of "$target")
    [ -z "$dict" ] || options+=(-dict="tests/fuzz/dict/$dict")
    echo "== $target: fuzzing for ${seconds}s"
    status=0
    "$exe" "${options[@]}" -max_total_time="$seconds" "$work/new" "$corpus" >"$work/run.log" 2>&1 || status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$work/run.log" | tail -1 | sed 's/cov: //')
    if [ "$status" != 0 ]; then
        echo "   $target failed (exit $status); see $work/run.log and the artifacts there" >&2
        grep -m3 -E 'ERROR|SUMMARY|deadly|Test unit written' "$work/run.log" >&2 || true
        failed+=("$target")
    fi
    # New inputs that reach new code join the corpus; what is there stays (named seeds and
    # regression inputs among them).
    "$exe" -merge=1 "${options[@]}" "$corpus" "$work/new" >"$work/merge.log" 2>&1 ||
        { echo "   $target: merge failed, see $work/merge.log" >&2; failed+=("$target-merge"); }
    size_kb=$(du -sk --apparent-size "$corpus" | cut -f1)
    if [ "$size_kb" -gt "$budget_kb" ]; then
        # Too large: minimize afresh. Named inputs (seeds, regressions) are kept as they are;
        # the hash-named ones found by fuzzing are reduced to a set covering the same code.
        echo "   $target: corpus ${size_kb} KB is over ${budget_kb} KB, minimizing"
        mkdir -p "$work/found" "$work/named"
        find "$corpus" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' \
            -exec mv {} "$work/found/" \;
        cp "$corpus"/* "$work/named/" 2>/dev/null || true
        # The named inputs go first, so only what they leave uncovered is taken from the rest;
        # their own copies (named by their hash) are dropped again.
        "$exe" -merge=1 "${options[@]}" "$work/fresh" "$work/named" "$work/found" >>"$work/merge.log" 2>&1 || true
        for f in "$work/named"/*; do
            [ -f "$f" ] && rm -f "$work/fresh/$(sha1sum "$f" | cut -c1-40)"
        done
        cp "$work/fresh"/* "$corpus/" 2>/dev/null || true
        rm -rf "$work/found" "$work/named"
        size_kb=$(du -sk --apparent-size "$corpus" | cut -f1)
    fi
    files=$(find "$corpus" -type f | wc -l)
    summary+=("$(printf '%-22s %12s execs  cov %6s  corpus %5s files %6s KB  exit %s' \
        "$target" "${execs:-?}" "${cov:-?}" "$files" "$size_kb" "$status")")
done
echo "== campaign summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "run-campaign: faults in: ${failed[*]}" >&2
    exit 1
fi
