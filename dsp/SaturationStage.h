#pragma once

#include "dsp/ChainLanes.h"
#include "dsp/RunSmoothedValue.h"
#include "dsp/SaturationCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/** The whole signal path of the plug-in: a mild pre-gain, an asymmetric wave-shaper, a strong
    post-gain, a rational soft clipper, the dry/wet mix, a fixed make-up factor of 2.8 and the
    output gain, all per sample.

    The three controls each run through their own linear smoother with a 20 ms ramp. The stage
    never reads parameters: its owner pushes targets into the smoothers. Every call of
    processSample() advances the drive and mix smoothers by two steps and the output smoother by
    one, so one set of smoothers serves all channels in processing order.
*/
class SaturationStage
{
public:
    static constexpr double rampLengthSeconds = 0.02;
    static constexpr double makeUpGain = quillmere::saturation::makeUpGain;

    /** The ways the stage runs many samples at once. A new stage takes the widest set of lanes
        the processor offers; plain runs every sample through the platform's maths functions. */
    enum class Lanes
    {
        plain, // one sample at a time, bit for bit as processSample()
        sse2,  // 4 samples at a time, every x86-64 processor
        avx2,  // 8 at a time
        avx512 // 16 at a time (AVX512F)
    };

    SaturationStage() noexcept;

    /** True if this processor (and its operating system) can run these lanes. */
    static bool canRun (Lanes lanes) noexcept;

    /** The widest lanes this processor runs. */
    static Lanes fastestLanes() noexcept;

    /** Makes the stage use these lanes from the next block on; returns false, and changes
        nothing, if the processor cannot run them. Not to be called while a block runs. */
    bool useLanes (Lanes lanes) noexcept;

    Lanes getLanes() const noexcept { return lanes; }

    static const char* getName (Lanes lanes) noexcept;

    /** Stores the sample rate and sets the smoothers' ramp length; every smoother jumps to its
        present target. A rate of 0 or less leaves the smoothers untouched. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** New targets, in the controls' own units (drive in dB, mix 0..1, output level in dB).
        A target approximately equal to the present one starts no glide; a target that is not
        finite is ignored. */
    void setTargets (float inputDecibels, float mix, float outputDecibels) noexcept;

    /** The per-sample transfer function; advances the smoothers. */
    float processSample (float x) noexcept;

    /** Runs every sample of every channel through the chain in place, channel after channel,
        as calling processSample() on each sample in that order would, and leaves the smoothers
        in exactly the state those calls would leave. The block goes in runs: for each, the
        values the controls take are gathered once (RunControls), then one kernel runs the chain
        over it. With lanes, every sample is within 2e-6 of the per-sample result; the plain
        way gives processSample()'s results bit for bit. */
    void processBlock (float* const* channels, int numChannels, int numSamples) noexcept;

    /** True while any of the three smoothers is still gliding towards its target. */
    bool isRamping() const noexcept
    {
        return inputSmoothed.isSmoothing() || mixSmoothed.isSmoothing() || outputSmoothed.isSmoothing();
    }

    /** The chain's constants while no smoother ramps: the smoothers then return their targets,
        so every gain is the same for every sample. */
    using SettledGains = quillmere::saturation::SettledGains;
    using RunControls = quillmere::lanes::RunControls;

    /** The gains the smoothers' present targets give. */
    SettledGains getSettledGains() const noexcept;

    /** One sample of the chain with settled controls, calling the platform's maths library:
        the same result as processSample() gives while nothing ramps. */
    static float processSettledSample (const SettledGains& gains, float x) noexcept;

    /** One sample of the chain given the values the smoothers stepped through for it: the
        first and second advance of the drive and of the mix, and the output level. */
    static float processSteppedSample (float x, float driveFirst, float driveSecond, float mixFirst, float mixSecond,
                                       float level) noexcept;

    /** Sample index of a run through the chain on the platform's maths functions: bit for bit
        what processSample() gives for it. */
    static float processRunSample (const RunControls& controls, int index, float x) noexcept;

    /** The plain kernel: processRunSample() on every sample of a run, in place. */
    static void processRunPlain (const RunControls& controls, float* samples, int numSamples,
                                 quillmere::lanes::SampleChain plain) noexcept;

    /** The asymmetric wave-shaper on its own: tanh above zero, a steeper rippling curve below. */
    static float shape (float d) noexcept;

    /** The rational soft clipper: odd, 0 at 0, inside (-1, 1), close to tanh for small input. */
    static float clip (double b) noexcept;

    const juce::LinearSmoothedValue<float>& getInputSmoothed() const noexcept { return inputSmoothed; }
    const juce::LinearSmoothedValue<float>& getMixSmoothed() const noexcept { return mixSmoothed; }
    const juce::LinearSmoothedValue<float>& getOutputSmoothed() const noexcept { return outputSmoothed; }
    float getSampleRate() const noexcept { return sampleRate; }

private:
    /** Room for the values of one gliding run, each list padded for the widest lanes. */
    struct RunLists
    {
        static constexpr int size = quillmere::lanes::maxRampedRun + quillmere::lanes::maxLaneWidth;
        float driveFirst[size], driveSecond[size], mixFirst[size], mixSecond[size], level[size];
    };

    /** The controls of the next numSamples samples (at most maxRampedRun): the smoothers advanced
        as numSamples calls of processSample() advance them, their values put in lists. */
    RunControls stepControls (int numSamples, const SettledGains& held, RunLists& lists) noexcept;

    /** The kernel for a run with these controls: the stage's lanes, or the plain one where the
        lanes cannot take the glide. */
    quillmere::lanes::Kernel kernelFor (const RunControls& controls) const noexcept;

    /** Settled controls over every channel of a block. */
    void processSettledChannels (const SettledGains& gains, float* const* channels, int numChannels,
                                 int numSamples) const noexcept;

    /** getSettledGains(), worked out again only when a target has changed: three powf calls
        per block would cost a short block more than its lanes do. */
    const SettledGains& getHeldGains() noexcept;

    /** The lanes take a glide while the drive and the output level stay within +-90 dB. */
    bool rampFitsLanes() const noexcept;

    quillmere::RunSmoothedValue inputSmoothed;
    quillmere::RunSmoothedValue mixSmoothed;
    quillmere::RunSmoothedValue outputSmoothed;
    float sampleRate = 44100.0f;

    SettledGains heldGains{};
    float heldTargets[3]{};
    bool heldGainsKnown = false;

    Lanes lanes = Lanes::plain;
    quillmere::lanes::Kernel laneKernel = nullptr;
};
