#!/usr/bin/env bash
# Builds the release preset with the benchmarks and runs them: processBlock per channel-sample
# beside the literal per-sample chain (with ratios), then the one-off costs. Extra arguments go
# to Google Benchmark, e.g. --benchmark_filter='stereo/48k/512'. Takes two to five minutes, depending on how busy the machine is.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root" || exit 1

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" || exit 1

quillmere_configure release -DQUILLMERE_BUILD_BENCHMARKS=ON || exit 1
cmake --build --preset release -j "$(quillmere_jobs)" --target quillmere_benchmarks || exit 1

# The tables at the end carry the ratios; build/release/benchmarks.txt keeps the whole output.
build/release/bench/quillmere_benchmarks "$@" | tee build/release/benchmarks.txt
