#!/usr/bin/env bash
# Builds the release preset with the benchmarks and runs them: processBlock per channel-sample
# beside the literal per-sample chain and the Calf Saturator peer (with ratios), then the
# one-off costs. Extra arguments go to the benchmark: --lanes=plain|sse2|avx2|avx512 forces the
# stage's lanes; the rest to Google Benchmark, e.g. --benchmark_filter='stereo/48k/512'
# --benchmark_repetitions=3 (the tables give the smallest and the median). Takes two to five minutes, depending on how busy the machine is.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root" || exit 1

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" || exit 1
quillmere_ensure_packages "${QUILLMERE_BENCH_PACKAGES[@]}" || echo "The Calf Saturator peer could not be installed: the benchmark runs without it."

quillmere_configure release -DQUILLMERE_BUILD_BENCHMARKS=ON || exit 1
cmake --build --preset release -j "$(quillmere_jobs)" --target quillmere_benchmarks || exit 1

# The tables at the end carry the ratios; build/release/benchmarks.txt keeps the whole output.
build/release/bench/quillmere_benchmarks "$@" | tee build/release/benchmarks.txt
