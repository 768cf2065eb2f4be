#pragma once

// The chain over a run of samples: the values its controls take over the run, gathered once into
// one structure (RunControls), and the kernels that run the chain over the run with them. The
// plain kernel (SaturationStage::processRunPlain) takes every sample through the platform's maths
// functions; the lanes take 4 samples at a time (SSE2, every x86-64 processor), 8 (AVX2) or 16
// (AVX-512). Each set of lanes is compiled in its own file for its own instruction set
// (dsp/ChainLanes*.cpp) from the same source (dsp/ChainLanesKernel.h), so all give the same
// results; SaturationStage picks the widest one the processor runs when it is created, so no
// function of a wider set is ever called on a processor without it.

#include "dsp/SaturationCurve.h"

namespace quillmere::lanes
{
/** The widest lanes: the lists a kernel reads are padded to a multiple of this. */
constexpr int maxLaneWidth = 16;

/** The longest run the stage hands a kernel while a control glides, and the longest stretch the
    lanes work on at once with settled controls (a longer settled run goes in stretches). */
constexpr int maxRampedRun = 64;
constexpr int maxRun = 256;

/** What the chain's controls give over a run of samples. A control that does not glide over the
    run is held: its gains are given once, worked out exactly as the per-sample chain does (from
    the smoother's target). A gliding control gives the values its smoother steps through, one per
    sample for each advance of processSample(), each list padded with its last value to a
    multiple of maxLaneWidth; a held control's lists are not read. */
struct RunControls
{
    const float* driveFirst;  // the first advance of the drive smoother: the pre-gain
    const float* driveSecond; // the second: the post-gain
    const float* mixFirst;    // the first advance of the mix smoother: the dry weight
    const float* mixSecond;   // the second: the wet weight
    const float* level;       // the output level in dB
    bool driveHeld, mixHeld, levelHeld;
    saturation::SettledGains held;

    bool allHeld() const noexcept { return driveHeld && mixHeld && levelHeld; }
};

/** A run's controls while none of them glides. */
inline RunControls settledControls (const saturation::SettledGains& gains) noexcept
{
    return { nullptr, nullptr, nullptr, nullptr, nullptr, true, true, true, gains };
}

/** The per-sample chain on the platform's maths functions for sample index of a run: the lanes
    leave to it the samples whose pre-gained level lies beyond +-4, or is infinite or NaN. */
using SampleChain = float (*) (const RunControls& controls, int index, float x) noexcept;

/** A kernel: the chain over numSamples samples in place. Gliding controls' lists hold at least
    numSamples values, padded as RunControls says. */
using Kernel = void (*) (const RunControls& controls, float* samples, int numSamples, SampleChain plain) noexcept;

#define QUILLMERE_DECLARE_LANE_SET(set)                                                                                \
    namespace set                                                                                                      \
    {                                                                                                                  \
    void processRun (const RunControls& controls, float* samples, int numSamples, SampleChain plain) noexcept;         \
    }

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
    #define QUILLMERE_X86_LANES 1
QUILLMERE_DECLARE_LANE_SET (sse2)
QUILLMERE_DECLARE_LANE_SET (avx2)
QUILLMERE_DECLARE_LANE_SET (avx512)
#else
    #define QUILLMERE_X86_LANES 0
#endif

#undef QUILLMERE_DECLARE_LANE_SET
} // namespace quillmere::lanes
