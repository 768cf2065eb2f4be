#pragma once

// An independent, frozen transcription of the saturation chain, on purpose: its constants and
// steps are written out here again, not taken from dsp/, so that a change to the plug-in's own
// chain (its constants, its fast paths) shows up as a difference against this one in
// tests/unit/BlockPathTest.cpp and in the benchmarks instead of moving both sides at once. Do
// not share code with dsp/, and do not edit it to follow a change there.

#include "compat/SmoothedTarget.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

/** The saturation chain written out literally: every step of every sample, in order, with
    the three smoothers advanced per sample and the three dB-to-gain conversions recomputed per
    sample. Kept frozen as the yardstick the real stage is measured and checked against; never
    used by the plug-in itself.
*/
class LiteralStage
{
public:
    static constexpr double rampLengthSeconds = 0.02;
    static constexpr double makeUpGain = 2.8;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = static_cast<float> (spec.sampleRate);

        if (sampleRate > 0.0f)
        {
            const auto rate = static_cast<double> (sampleRate);
            inputSmoothed.reset (rate, rampLengthSeconds);
            mixSmoothed.reset (rate, rampLengthSeconds);
            outputSmoothed.reset (rate, rampLengthSeconds);
        }
    }

    void setTargets (float inputDecibels, float mix, float outputDecibels) noexcept
    {
        quillmere::compat::setTargetValue (inputSmoothed, inputDecibels);
        quillmere::compat::setTargetValue (mixSmoothed, mix);
        quillmere::compat::setTargetValue (outputSmoothed, outputDecibels);
    }

    static float shape (float d) noexcept
    {
        if (d >= 0.0f)
            return std::tanh (d);

        constexpr float pi = 3.1415927f;
        const auto ripple = (0.2 * static_cast<double> (d)) * static_cast<double> (std::sin (pi * d));
        return static_cast<float> (static_cast<double> (std::tanh (std::sinh (d))) - ripple);
    }

    static float clip (double b) noexcept
    {
        const auto magnitude = std::abs (b);
        const auto squared = b * b;
        const auto denominator =
            1.0 + magnitude + squared + 0.66422417311781 * squared * magnitude + 0.36483285408241 * squared * squared;
        const auto c = static_cast<float> (1.0 - 1.0 / denominator);
        return b < 0.0 ? -c : c;
    }

    float processSample (float x) noexcept
    {
        const auto preLevel = juce::jmap (inputSmoothed.getNextValue(), 0.0f, 24.0f, 0.0f, 6.0f);
        const auto preGain = juce::Decibels::decibelsToGain (preLevel);
        const auto shaped = shape (preGain * x);

        const auto postGain = juce::Decibels::decibelsToGain (inputSmoothed.getNextValue());
        const auto clipped = clip (0.5 * static_cast<double> (postGain * shaped));

        const auto dry = (1.0 - static_cast<double> (mixSmoothed.getNextValue())) * static_cast<double> (x);
        const auto wet = static_cast<double> (mixSmoothed.getNextValue() * clipped);

        const auto outputGain = juce::Decibels::decibelsToGain (outputSmoothed.getNextValue());
        return static_cast<float> (((wet + dry) * makeUpGain) * static_cast<double> (outputGain));
    }

    /** The plain block loop: channel after channel, sample after sample. */
    void processBlock (float* const* channels, int numChannels, int numSamples) noexcept
    {
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                channels[channel][i] = processSample (channels[channel][i]);
    }

    const juce::LinearSmoothedValue<float>& getInputSmoothed() const noexcept { return inputSmoothed; }
    const juce::LinearSmoothedValue<float>& getMixSmoothed() const noexcept { return mixSmoothed; }
    const juce::LinearSmoothedValue<float>& getOutputSmoothed() const noexcept { return outputSmoothed; }

private:
    juce::LinearSmoothedValue<float> inputSmoothed;
    juce::LinearSmoothedValue<float> mixSmoothed;
    juce::LinearSmoothedValue<float> outputSmoothed;
    float sampleRate = 44100.0f;
};
