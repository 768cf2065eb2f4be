#!/usr/bin/env bash
# Builds the saved-state fuzzer (fuzz preset: clang, libFuzzer, ASan, UBSan), replays every
# input it ever failed on, then fuzzes setStateInformation for a bounded time.
# Usage: scripts/fuzz-state.sh [seconds]   (default 60). Fails on any crash, hang or check.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root" || exit 1
seconds=${1:-60}

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" $(quillmere_packages fuzz) || exit 1

quillmere_configure fuzz || exit 1
cmake --build --preset fuzz -j "$(quillmere_jobs)" >/dev/null || { echo "the fuzzer did not build"; exit 1; }

fuzzer=build/fuzz/fuzz/quillmere_state_fuzzer
work=build/fuzz/work
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
options=(-max_len=65536 -timeout=5 -rss_limit_mb=2048 -dict=fuzz/state.dict -artifact_prefix="$work/artifacts/")

echo "replaying fuzz/regressions/state"
if ! "$fuzzer" "${options[@]}" fuzz/regressions/state/* >"$work/replay.log" 2>&1; then
    grep -E 'ERROR|SUMMARY|state fuzzer:|Running:' "$work/replay.log" | head -n 20
    echo "an input the fuzzer once failed on fails again"
    exit 1
fi

echo "fuzzing for ${seconds} s"
"$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work/corpus" fuzz/corpus/state \
    >"$work/fuzz.log" 2>&1
status=$?
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/fuzz.log"

if [ $status -ne 0 ] || ls "$work/artifacts"/* >/dev/null 2>&1; then
    grep -E 'ERROR|SUMMARY|state fuzzer:' "$work/fuzz.log" | head -n 20
    echo "the fuzzer found a failing input in $work/artifacts: add it to fuzz/regressions/state and fix it"
    exit 1
fi
