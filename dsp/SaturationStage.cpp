#include "dsp/SaturationStage.h"

#include "compat/SmoothedTarget.h"
#include "dsp/SettledLanes.h"

#include <algorithm>
#include <cmath>
#include <optional>

void SaturationStage::prepare (const juce::dsp::ProcessSpec& spec) noexcept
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

void SaturationStage::setTargets (float inputDecibels, float mix, float outputDecibels) noexcept
{
    // A host can send any number as a parameter value, NaN included; a smoother that took one
    // would give NaN for ever. Such a value is ignored and the control keeps its last target.
    const auto setIfFinite = [] (auto& smoother, float value)
    {
        if (std::isfinite (value))
            quillmere::compat::setTargetValue (smoother, value);
    };

    setIfFinite (inputSmoothed, inputDecibels);
    setIfFinite (mixSmoothed, mix);
    setIfFinite (outputSmoothed, outputDecibels);
}

float SaturationStage::shape (float d) noexcept
{
    if (d >= 0.0f)
        return std::tanh (d);

    constexpr float pi = 3.1415927f;
    const auto ripple = (0.2 * static_cast<double> (d)) * static_cast<double> (std::sin (pi * d));
    return static_cast<float> (static_cast<double> (std::tanh (std::sinh (d))) - ripple);
}

float SaturationStage::clip (double b) noexcept
{
    const auto magnitude = std::abs (b);
    const auto squared = b * b;
    const auto denominator =
        1.0 + magnitude + squared + 0.66422417311781 * squared * magnitude + 0.36483285408241 * squared * squared;
    const auto c = static_cast<float> (1.0 - 1.0 / denominator);
    return b < 0.0 ? -c : c;
}

float SaturationStage::processSample (float x) noexcept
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

SaturationStage::SettledGains SaturationStage::getSettledGains() const noexcept
{
    const auto drive = inputSmoothed.getTargetValue();
    const auto mix = mixSmoothed.getTargetValue();
    return { juce::Decibels::decibelsToGain (juce::jmap (drive, 0.0f, 24.0f, 0.0f, 6.0f)),
             juce::Decibels::decibelsToGain (drive), mix, 1.0 - static_cast<double> (mix),
             static_cast<double> (juce::Decibels::decibelsToGain (outputSmoothed.getTargetValue())) };
}

float SaturationStage::processSettledSample (const SettledGains& gains, float x) noexcept
{
    const auto shaped = shape (gains.preGain * x);
    const auto clipped = clip (0.5 * static_cast<double> (gains.postGain * shaped));
    const auto dry = gains.dryWeight * static_cast<double> (x);
    const auto wet = static_cast<double> (gains.mix * clipped);
    return static_cast<float> (((wet + dry) * makeUpGain) * gains.outputGain);
}

void SaturationStage::processSettled (const SettledGains& gains, float* samples, int numSamples) noexcept
{
    int i = 0;

#if QUILLMERE_SETTLED_SSE2
    const lanes::SettledLanes settled (gains);

    while (numSamples - i >= 4)
    {
        const auto run = std::min (lanes::SettledLanes::maxRun, (numSamples - i) & ~3);
        settled.process (samples + i, run);
        i += run;
    }
#endif

    for (; i < numSamples; ++i)
        samples[i] = processSettledSample (gains, samples[i]);
}

void SaturationStage::processRampingRun (float* samples, int numSamples) noexcept
{
    jassert (numSamples <= maxRampRun);
    float drive[2 * maxRampRun], mix[2 * maxRampRun], level[maxRampRun], shaped[maxRampRun];

    // The same advances as numSamples calls of processSample(): each smoother is stepped on its
    // own, so taking all of one smoother's steps before the next smoother's changes no value.
    for (int k = 0; k < 2 * numSamples; ++k)
        drive[k] = inputSmoothed.getNextValue();
    for (int k = 0; k < 2 * numSamples; ++k)
        mix[k] = mixSmoothed.getNextValue();
    for (int k = 0; k < numSamples; ++k)
        level[k] = outputSmoothed.getNextValue();

    // Then the steps of processSample() in passes, each rounded exactly as there.
    for (int k = 0; k < numSamples; ++k)
    {
        const auto preGain = juce::Decibels::decibelsToGain (juce::jmap (drive[2 * k], 0.0f, 24.0f, 0.0f, 6.0f));
        shaped[k] = shape (preGain * samples[k]);
    }

    for (int k = 0; k < numSamples; ++k)
    {
        drive[2 * k + 1] = juce::Decibels::decibelsToGain (drive[2 * k + 1]);
        level[k] = juce::Decibels::decibelsToGain (level[k]);
    }

    for (int k = 0; k < numSamples; ++k)
    {
        const auto clipped = clip (0.5 * static_cast<double> (drive[2 * k + 1] * shaped[k]));
        const auto dry = (1.0 - static_cast<double> (mix[2 * k])) * static_cast<double> (samples[k]);
        const auto wet = static_cast<double> (mix[2 * k + 1] * clipped);
        samples[k] = static_cast<float> (((wet + dry) * makeUpGain) * static_cast<double> (level[k]));
    }
}

void SaturationStage::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Worked out once per block, the first time a sample needs them: targets change only
    // between blocks.
    std::optional<SettledGains> gains;
    const auto settledGains = [&]() -> const SettledGains&
    {
        if (!gains.has_value())
            gains = getSettledGains();
        return *gains;
    };

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = channels[channel];
        int i = 0;

        // Targets change only between blocks, so once every ramp has ended the rest of the
        // block is settled.
        while (i < numSamples && isRamping())
        {
            if (inputSmoothed.isSmoothing() || mixSmoothed.isSmoothing())
            {
                const auto run = std::min (maxRampRun, numSamples - i);
                processRampingRun (samples + i, run);
                i += run;
                continue;
            }

            // Only the output level still glides (its ramp takes twice as many samples as the
            // others'): the drive and mix smoothers return their targets, so their gains are
            // the same for every sample, and only the output gain needs working out anew.
            auto gliding = settledGains();
            for (; i < numSamples && outputSmoothed.isSmoothing(); ++i)
            {
                gliding.outputGain =
                    static_cast<double> (juce::Decibels::decibelsToGain (outputSmoothed.getNextValue()));
                samples[i] = processSettledSample (gliding, samples[i]);
            }
        }

        if (i == numSamples)
            continue;

        processSettled (settledGains(), samples + i, numSamples - i);
    }
}
