#include "dsp/SaturationStage.h"

#include "compat/SmoothedTarget.h"

#include <cmath>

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
