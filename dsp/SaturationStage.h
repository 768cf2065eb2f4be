#pragma once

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
    static constexpr double makeUpGain = 2.8;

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
        exactly as calling processSample() on each sample in that order would: while any
        smoother ramps, sample by sample with the platform's maths functions, bit for bit as
        processSample() (when only the output level still glides, the drive and mix gains are
        worked out once); from the moment none ramps, through a settled path that converts the
        levels to gains once and works on several samples at a time, within 2e-6 of the
        per-sample results. The smoothers end in exactly the state the per-sample calls would
        leave. */
    void processBlock (float* const* channels, int numChannels, int numSamples) noexcept;

    /** True while any of the three smoothers is still gliding towards its target. */
    bool isRamping() const noexcept
    {
        return inputSmoothed.isSmoothing() || mixSmoothed.isSmoothing() || outputSmoothed.isSmoothing();
    }

    /** The chain's constants while no smoother ramps: the smoothers then return their targets,
        so every gain is the same for every sample. */
    struct SettledGains
    {
        float preGain;     // dB-to-gain of a quarter of the drive
        float postGain;    // dB-to-gain of the drive
        float mix;         // wet weight
        double dryWeight;  // 1 - mix
        double outputGain; // dB-to-gain of the output level, widened
    };

    /** The gains the smoothers' present targets give. */
    SettledGains getSettledGains() const noexcept;

    /** The chain with settled controls over a run of samples, in place. Touches no smoother. */
    static void processSettled (const SettledGains& gains, float* samples, int numSamples) noexcept;

    /** One sample of the chain with settled controls, calling the platform's maths library:
        the same result as processSample() gives while nothing ramps. */
    static float processSettledSample (const SettledGains& gains, float x) noexcept;

    /** The asymmetric wave-shaper on its own: tanh above zero, a steeper rippling curve below. */
    static float shape (float d) noexcept;

    /** The rational soft clipper: odd, 0 at 0, inside (-1, 1), close to tanh for small input. */
    static float clip (double b) noexcept;

    const juce::LinearSmoothedValue<float>& getInputSmoothed() const noexcept { return inputSmoothed; }
    const juce::LinearSmoothedValue<float>& getMixSmoothed() const noexcept { return mixSmoothed; }
    const juce::LinearSmoothedValue<float>& getOutputSmoothed() const noexcept { return outputSmoothed; }
    float getSampleRate() const noexcept { return sampleRate; }

private:
    static constexpr int maxRampRun = 32;

    /** Up to maxRampRun samples while the drive or mix glides: bit for bit what processSample()
        gives on each in turn, worked out in passes over the run. */
    void processRampingRun (float* samples, int numSamples) noexcept;

    juce::LinearSmoothedValue<float> inputSmoothed;
    juce::LinearSmoothedValue<float> mixSmoothed;
    juce::LinearSmoothedValue<float> outputSmoothed;
    float sampleRate = 44100.0f;
};
