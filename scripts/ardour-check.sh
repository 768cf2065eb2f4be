#!/usr/bin/env bash
# The real-DAW check: Debian's Ardour 7, headless (ardour7-lua on its dummy audio engine), makes a
# session with the built plug-in on a track fed by a 1 kHz test tone, renders it, saves, reopens
# and renders it again, in ROUNDS fresh processes (default 10). Each round must end without an
# abort, keep the plug-in and its controls, and give two renders that match once the tone's
# start phase is lined up. Ardour runs in a home folder of its own under build/ardour-check.
# Usage: scripts/ardour-check.sh [rounds]
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root" || exit 1
rounds=${1:-10}

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" "${QUILLMERE_DAW_PACKAGES[@]}" || exit 1
quillmere_configure release || exit 1
cmake --build --preset release -j "$(quillmere_jobs)" --target Quillmere_VST3 >/dev/null \
    || { echo "the plug-in did not build"; exit 1; }

bundle_name="Quillmere Vocal Saturation Plugin.vst3"
work="$root/build/ardour-check"
home="$work/home"
rm -rf "$work"
mkdir -p "$home/.vst3" "$home/.config/ardour7/export"
# Ardour takes its scanner's cache only when it is newer than the bundle, second by second:
# the copy keeps the build's times, and the bundle is dated a minute back to be sure.
cp -r --preserve=timestamps "build/release/Quillmere_artefacts/Release/VST3/$bundle_name" "$home/.vst3/"
find "$home/.vst3" -exec touch -d '1 minute ago' {} +
cp tests/daw/quillmere-check.format tests/daw/quillmere-check.preset "$home/.config/ardour7/export/"

# Ardour's own environment, as its launchers set it, in the private home folder. Ardour 7.3's
# AVX-512 buffer mixing can write past an export buffer and abort at session close whatever
# plug-in is loaded (fixed in Ardour 8.5): ARDOUR_FPU_FLAGS=15 keeps it to SSE.
ardour_env=(env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$home" ARDOUR_FPU_FLAGS=15)

# Ardour finds VST 3 plug-ins through the cache its scanner writes.
if ! "${ardour_env[@]}" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
    "$home/.vst3/$bundle_name" >"$work/scan.log" 2>&1; then
    cat "$work/scan.log"
    echo "Ardour's VST 3 scanner did not take the plug-in"
    exit 1
fi

failed=0
for round in $(seq 1 "$rounds"); do
    dir="$work/round-$round"
    mkdir -p "$dir/out"
    "${ardour_env[@]}" QM_SESSION_DIR="$dir/session" QM_OUT_DIR="$dir/out" QM_STATUS_FILE="$dir/status" \
        QM_EXPORT_PRESET=3f6b2a8e-91c4-4e55-a7d2-5b0c9e1f7a33 \
        timeout 300 ardour7-lua tests/daw/ardour-session.lua >"$dir/ardour.log" 2>&1
    status=$?
    result=$(cat "$dir/status" 2>/dev/null || echo "no result")
    before=$(find "$dir/out/before" -name '*.wav' 2>/dev/null | head -n 1)
    after=$(find "$dir/out/after" -name '*.wav' 2>/dev/null | head -n 1)
    if [ "$status" -ne 0 ]; then
        echo "round $round: ardour7-lua ended with status $status ($result); log: $dir/ardour.log"
        failed=$((failed + 1))
    elif [ "$result" != ok ]; then
        echo "round $round: $result; log: $dir/ardour.log"
        failed=$((failed + 1))
    elif [ -z "$before" ] || [ -z "$after" ]; then
        echo "round $round: a render is missing; log: $dir/ardour.log"
        failed=$((failed + 1))
    elif ! comparison=$(python3 tests/daw/compare-renders.py "$before" "$after" 48); then
        echo "round $round: $comparison"
        failed=$((failed + 1))
    else
        echo "round $round: $comparison"
    fi
done

echo "Ardour: $((rounds - failed)) of $rounds rounds passed"
[ "$failed" -eq 0 ]
