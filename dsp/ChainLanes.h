#pragma once

// The chain on many samples at a time, once per instruction set: 4 lanes (SSE2, every x86-64
// processor), 8 (AVX2) and 16 (AVX-512). Each set is compiled in its own file for its own
// instruction set (dsp/ChainLanes*.cpp); SaturationStage picks the widest one the processor
// runs when it is created, so no function of a wider set is ever called on a processor without
// it. All sets run the same source (dsp/ChainLanesKernel.h), so they give the same results.

#include "dsp/SaturationCurve.h"

namespace quillmere::lanes
{
/** The widest lanes: the lists a kernel reads are padded to a multiple of this. */
constexpr int maxLaneWidth = 16;

/** The values the smoothers step through over a run, one per sample for each advance of
    processSample(), each list padded with its last value to a multiple of maxLaneWidth. A
    control that does not glide over the run has its gain given once, worked out exactly as the
    per-sample chain does. */
struct RampedControls
{
    const float* driveFirst;  // the first advance of the drive smoother: the pre-gain
    const float* driveSecond; // the second: the post-gain
    const float* mixFirst;    // the first advance of the mix smoother: the dry weight
    const float* mixSecond;   // the second: the wet weight
    const float* level;       // the output level in dB
    bool driveHeld;           // the drive stays at its target over the run: preGain, postGain hold
    bool levelHeld;           // the output level stays at its target: outputGain holds
    float preGain, postGain;
    double outputGain;
};

/** The per-sample chain on the platform's maths functions, for the samples the lanes leave to it
    (pre-gained levels beyond +-4, infinities, NaN). */
struct ScalarChain
{
    float (*settled) (const saturation::SettledGains&, float x) noexcept;
    float (*stepped) (float x, float driveFirst, float driveSecond, float mixFirst, float mixSecond,
                      float level) noexcept;
};

/** The longest run a lane kernel takes at once. */
constexpr int maxSettledRun = 256;
constexpr int maxRampedRun = 64;

#define QUILLMERE_DECLARE_LANE_SET(set)                                                                                \
    namespace set                                                                                                      \
    {                                                                                                                  \
    void processSettled (const saturation::SettledGains& gains, float* samples, int numSamples,                        \
                         const ScalarChain& scalar) noexcept;                                                          \
    void processRamped (const RampedControls& controls, float* samples, int numSamples,                                \
                        const ScalarChain& scalar) noexcept;                                                           \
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
