#!/usr/bin/env bash
# Measures quillmere-render's throughput per job count on a batch of voice takes that espeak-ng
# speaks (mono, 48 kHz, 24-bit WAV, about 30 s each), and checks that every job count writes the
# same bytes. Each job count runs three times after one warm-up run; the fastest counts (the one
# the rest of the machine disturbed least). Prints a Markdown table: jobs, wall time, real-time
# factor, files per second.
# Usage: scripts/render-throughput.sh [TAKES [JOB COUNTS...]]   (default: 96 takes; 1 2 4 8 and
# the number of cores). Needs a release build (scripts/run-tests.sh or cmake --build --preset release).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
quillmere_ensure_packages espeak-ng sox

takes=${1:-96}
shift || true
job_counts=("$@")
[ ${#job_counts[@]} -gt 0 ] || job_counts=(1 2 4 8 "$(nproc)")

tool="$root/build/release/bin/quillmere-render"
[ -x "$tool" ] || { echo "no $tool: build the release preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/takes"

voices=(en-gb en-us en-gb-scotland en-029 en-gb-x-rp en-us-nyc)
lines=("Every voice take in the session goes through the same saturation settings tonight."
    "Warmth, density and a little edge: that is what the producer asked for on the chorus."
    "Count in, breathe, and sing the second verse again, a little closer to the microphone.")
for i in $(seq 1 "$takes"); do
    voice=${voices[$((i % ${#voices[@]}))]}
    line=${lines[$((i % ${#lines[@]}))]}
    espeak-ng -v "$voice" -s $((140 + i % 40)) -p $((30 + i % 40)) -w "$work/spoken.wav" "$line $line $line $line"
    # About 30 s at 48 kHz, 24-bit, as a vocal take leaves a DAW.
    sox "$work/spoken.wav" -r 48000 -b 24 "$work/takes/take-$i.wav" repeat 2 trim 0 30 gain -n -6
done
audio_seconds=$(for f in "$work/takes"/*.wav; do soxi -D "$f"; done | awk '{s += $1} END {printf "%.1f", s}')

render() { # render JOBS OUT: prints the wall time in seconds
    local start end
    rm -rf "$2" && mkdir -p "$2"
    start=$(date +%s.%N)
    "$tool" "$work/takes"/*.wav --out-dir "$2" --jobs "$1" --quiet --preset \
        "$root/build/release/presets/Forward Lead.vstpreset"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f\n", e - s}'
}

render 1 "$work/warm-up" >/dev/null
echo "| jobs | wall time (s) | real-time factor | files/s |"
echo "|---:|---:|---:|---:|"
reference=""
for jobs in "${job_counts[@]}"; do
    out="$work/out-$jobs"
    best=$(for round in 1 2 3; do render "$jobs" "$out"; done | sort -n | head -n 1)
    awk -v w="$best" -v a="$audio_seconds" -v n="$takes" -v j="$jobs" \
        'BEGIN {printf "| %d | %.2f | %.0fx | %.1f |\n", j, w, a / w, n / w}'
    if [ -z "$reference" ]; then
        reference=$out
    else
        diff -r -q "$reference" "$out" >/dev/null || { echo "--jobs $jobs wrote other bytes than ${job_counts[0]}" >&2; exit 1; }
    fi
done
echo
echo "$takes takes, $audio_seconds s of audio in all; every job count wrote the same bytes."
