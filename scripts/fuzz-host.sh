#!/usr/bin/env bash
# Builds the release preset's call-sequence fuzzer and runs it against the built bundle: random
# legal and careless call sequences through the VST 3 interfaces, each in a child process.
# Usage: scripts/fuzz-host.sh [seconds] [fuzzer options...]   (default 600 s, from a first seed
# taken from the clock unless --first-seed is given; --help lists the options). A failing
# sequence is printed with the command line that replays it.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root" || exit 1
seconds=${1:-600}
shift || true

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" || exit 1
quillmere_configure release || exit 1
cmake --build --preset release -j "$(quillmere_jobs)" --target quillmere_call_sequence_fuzzer >/dev/null \
    || { echo "the call-sequence fuzzer did not build"; exit 1; }

jobs=$(quillmere_jobs)
[ "$jobs" -gt 4 ] && jobs=4
seed=()
[[ " $* " == *" --first-seed "* || " $* " == *" --seed "* ]] || seed=(--first-seed "$(date +%s)")
exec build/release/tests/quillmere_call_sequence_fuzzer --seconds "$seconds" --jobs "$jobs" "${seed[@]}" "$@"
