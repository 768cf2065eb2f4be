#!/usr/bin/env bash
# Builds everything (plug-in, tools, tests, benchmarks) and runs every test.
# Installs the system packages it needs when they are missing. Ends with "N passed, M failed".
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
root=$(quillmere_root)
cd "$root" || exit 1

quillmere_ensure_packages "${QUILLMERE_BUILD_PACKAGES[@]}" "${QUILLMERE_TEST_PACKAGES[@]}" || exit 1

passed=0
failed=0

# Disk: a run from a fresh clone peaks at about 4 GiB under build/, besides ccache's cache and the
# later stages' packages. With under 6 GiB free at the start, each stage's object files, static
# libraries and Wine prefixes are removed once its tests have run (the next run makes them
# afresh), and ccache is not used: a lean run. QUILLMERE_LEAN_BUILD=1 asks for one whatever the room.
readonly roomy_mib=6144
mkdir -p build
free_mib=$(df -Pm build | awk 'NR == 2 { print $4 }')
lean=${QUILLMERE_LEAN_BUILD:-0}
if [ "${free_mib:-0}" -lt "$roomy_mib" ]; then
    echo "== Disk: $free_mib MiB free under build/, under the $roomy_mib MiB a full run wants: a lean run"
    lean=1
fi
if [ "$lean" = 1 ]; then
    echo "== Lean run: object files, static libraries and Wine prefixes are removed after each stage; no ccache"
    export CCACHE_DISABLE=1
fi

# Removes what only a later build or test run of the stage needs, in lean runs.
prune_build() {
    [ "$lean" = 1 ] && [ -d "$1" ] || return 0
    find "$1" -type f \( -name '*.o' -o -name '*.obj' -o -name '*.a' \) -delete
    find "$1" -maxdepth 1 -type d -name 'wine*' -exec rm -rf {} +
    return 0
}

# Adds the counts from a CTest run's output (read from standard input) to the totals.
count_ctest() {
    local out line total bad
    out=$(cat)
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' <<<"$out" | tail -n 1)
    if [ -z "$line" ]; then
        failed=$((failed + 1))
        return
    fi
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

# Runs one named stage that is a single check: counts as one passed or one failed test.
run_stage() {
    local name=$1
    shift
    echo "== $name"
    if "$@"; then passed=$((passed + 1)); else echo "!! $name failed"; failed=$((failed + 1)); fi
}

# Builds one preset and runs its tests, counting them into the totals:
# preset_stage PRESET [extra configure arguments...]. The build's output goes to build/PRESET-build.log.
preset_stage() {
    local preset=$1
    shift
    echo "== Building and testing the $preset preset"
    if quillmere_configure "$preset" "$@" \
        && cmake --build --preset "$preset" -j "$(quillmere_jobs)" >"build/$preset-build.log" 2>&1; then
        ctest --preset "$preset" -j "$(quillmere_jobs)" 2>&1 | tee "build/$preset/ctest.log" | grep -E '(Failed|\*\*\*|tests passed)' || true
        count_ctest <"build/$preset/ctest.log"
    else
        tail -n 30 "build/$preset-build.log"
        echo "!! the $preset build failed"
        failed=$((failed + 1))
    fi
    # The real-DAW stage builds on the release preset's tree: that one goes last.
    [ "$preset" = release ] || prune_build "build/$preset"
}

preset_stage release -DQUILLMERE_BUILD_BENCHMARKS=ON

# Sanitizer stages: the plug-in and its tests under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, and the stress tests through the bundle under ThreadSanitizer (presets
# "asan" and "tsan"; RelWithDebInfo without LTO). QUILLMERE_SKIP_SANITIZERS=1 leaves them out.
if [ "${QUILLMERE_SKIP_SANITIZERS:-0}" != 1 ]; then
    preset_stage asan
    preset_stage tsan
fi

run_stage "Saved-state fuzzing (60 s)" scripts/fuzz-state.sh 60
prune_build build/fuzz

# ---- JUCE 7.0.9 -------------------------------------------------------------------------------
# The release plug-in built on JUCE 7.0.9 (preset juce-7.0.9; release only, no tools or
# benchmarks) and its host-facing suites run on that bundle: host boundary, identity, state, host
# safety, stress, real-time safety, factory presets (the release preset's), the call-sequence
# fuzzer, the editor window, and the comparison of what hosts see with the release preset's
# bundle. JUCE comes from ../shared/juce/JUCE-7.0.9.tar.gz beside the repository (or the tarball
# QUILLMERE_JUCE_7_0_9_TARBALL names), installed into build/juce-7.0.9/prefix once per tarball;
# QUILLMERE_JUCE_7_0_9_SOURCE_DIR names a JUCE 7.0.9 source tree to build on instead. It has a
# totals line of its own. QUILLMERE_SKIP_JUCE_7_0_9=1 leaves it out.
if [ "${QUILLMERE_SKIP_JUCE_7_0_9:-0}" != 1 ]; then
    juce9_start=$SECONDS
    juce9_passed_before=$passed
    juce9_failed_before=$failed
    juce9_tarball=${QUILLMERE_JUCE_7_0_9_TARBALL:-$root/../shared/juce/JUCE-7.0.9.tar.gz}
    if [ -n "${QUILLMERE_JUCE_7_0_9_SOURCE_DIR:-}" ]; then
        echo "== JUCE 7.0.9 from the source tree $QUILLMERE_JUCE_7_0_9_SOURCE_DIR"
        preset_stage juce-7.0.9 "-DQUILLMERE_JUCE_SOURCE_DIR=$QUILLMERE_JUCE_7_0_9_SOURCE_DIR"
    elif [ -f "$juce9_tarball" ]; then
        if quillmere_install_juce "$juce9_tarball" build/juce-7.0.9; then
            preset_stage juce-7.0.9 -DQUILLMERE_JUCE_SOURCE_DIR=
        else
            echo "!! JUCE 7.0.9 could not be installed from $juce9_tarball (build/juce-7.0.9/install.log)"
            failed=$((failed + 1))
        fi
    else
        echo "== JUCE 7.0.9: skipped: there is no $juce9_tarball. Set QUILLMERE_JUCE_7_0_9_TARBALL to" \
            "JUCE 7.0.9's source tarball, or QUILLMERE_JUCE_7_0_9_SOURCE_DIR to a JUCE 7.0.9 source tree" \
            "(for a build of your own: cmake --preset juce-7.0.9 -DQUILLMERE_JUCE_SOURCE_DIR=<tree>)"
    fi
    echo "== JUCE 7.0.9: $((passed - juce9_passed_before)) passed, $((failed - juce9_failed_before)) failed ($((SECONDS - juce9_start)) s)"
fi
# ---- end of JUCE 7.0.9 ------------------------------------------------------------------------

# ---- Windows x64 ------------------------------------------------------------------------------
# The plug-in cross-built for Windows (preset windows: MinGW-w64, libpng and libjpeg from Debian's
# source packages), its installer (NSIS) and their tests run under Wine, with a totals line of its own.
# QUILLMERE_SKIP_WINDOWS=1 leaves it out.
if [ "${QUILLMERE_SKIP_WINDOWS:-0}" != 1 ]; then
    windows_start=$SECONDS
    windows_passed_before=$passed
    windows_failed_before=$failed
    if quillmere_ensure_packages "${QUILLMERE_WINDOWS_PACKAGES[@]}" && quillmere_ensure_source_packages; then
        preset_stage windows
    else
        echo "!! the Windows build's packages could not be installed"
        failed=$((failed + 1))
    fi
    echo "== Windows x64: $((passed - windows_passed_before)) passed, $((failed - windows_failed_before)) failed ($((SECONDS - windows_start)) s)"
fi
# ---- end of Windows x64 -----------------------------------------------------------------------

# ---- Real DAW --------------------------------------------------------------------------------
# Debian's Ardour 7 headless (installs the package list "daw") makes, renders, saves, reopens and
# renders a session with the plug-in, 10 times over (about 70 s here). QUILLMERE_SKIP_DAW=1 leaves
# it out.
if [ "${QUILLMERE_SKIP_DAW:-0}" != 1 ]; then
    daw_start=$SECONDS
    run_stage "Real DAW: Ardour 7, 10 sessions saved, reopened and rendered" scripts/ardour-check.sh 10
    echo "== Real DAW: $((SECONDS - daw_start)) s"
fi
prune_build build/release
# ---- end of Real DAW -------------------------------------------------------------------------

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
