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

    /** The asymmetric wave-shaper on its own: tanh above zero, a steeper rippling curve below. */
    static float shape (float d) noexcept;

    /** The rational soft clipper: odd, 0 at 0, inside (-1, 1), close to tanh for small input. */
    static float clip (double b) noexcept;

    const juce::LinearSmoothedValue<float>& getInputSmoothed() const noexcept { return inputSmoothed; }
    const juce::LinearSmoothedValue<float>& getMixSmoothed() const noexcept { return mixSmoothed; }
    const juce::LinearSmoothedValue<float>& getOutputSmoothed() const noexcept { return outputSmoothed; }
    float getSampleRate() const noexcept { return sampleRate; }

private:
    juce::LinearSmoothedValue<float> inputSmoothed;
    juce::LinearSmoothedValue<float> mixSmoothed;
    juce::LinearSmoothedValue<float> outputSmoothed;
    float sampleRate = 44100.0f;
};
