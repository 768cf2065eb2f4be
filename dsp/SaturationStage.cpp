#include "dsp/SaturationStage.h"

#include "compat/SmoothedTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
namespace chain = quillmere::saturation;

/** The chain's steps on single values with the platform's maths functions (the Maths policy of
    dsp/SaturationCurve.h). */
struct PlatformMaths
{
    static double toDouble (float v) noexcept { return static_cast<double> (v); }
    static float toFloat (double v) noexcept { return static_cast<float> (v); }
    static float tanh (float v) noexcept { return std::tanh (v); }
    static float sinh (float v) noexcept { return std::sinh (v); }
    static float sin (float v) noexcept { return std::sin (v); }
    static double abs (double v) noexcept { return std::abs (v); }

    template <typename Sign>
    static float negateWhereBelowZero (float magnitude, Sign sign) noexcept
    {
        return sign < Sign() ? -magnitude : magnitude;
    }
};

const quillmere::lanes::ScalarChain scalarChain{ SaturationStage::processSettledSample,
                                                 SaturationStage::processSteppedSample };

/** Beyond this the lanes leave a glide to the per-sample chain (a host can set any finite
    target; the parameters' own ranges are far inside). */
constexpr float largestLaneLevel = 90.0f;
} // namespace

SaturationStage::SaturationStage() noexcept { useLanes (fastestLanes()); }

bool SaturationStage::canRun (Lanes l) noexcept
{
    switch (l)
    {
        case Lanes::plain:
            return true;
#if QUILLMERE_X86_LANES
        case Lanes::sse2:
            return true;
        case Lanes::avx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") != 0;
        case Lanes::avx512:
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx512f") != 0;
#else
        case Lanes::sse2:
        case Lanes::avx2:
        case Lanes::avx512:
            return false;
#endif
    }
    return false;
}

SaturationStage::Lanes SaturationStage::fastestLanes() noexcept
{
    for (const auto l : { Lanes::avx512, Lanes::avx2, Lanes::sse2 })
        if (canRun (l))
            return l;
    return Lanes::plain;
}

bool SaturationStage::useLanes (Lanes l) noexcept
{
    if (!canRun (l))
        return false;

    lanes = l;
    switch (l)
    {
#if QUILLMERE_X86_LANES
        case Lanes::sse2:
            settledKernel = quillmere::lanes::sse2::processSettled;
            rampedKernel = quillmere::lanes::sse2::processRamped;
            return true;
        case Lanes::avx2:
            settledKernel = quillmere::lanes::avx2::processSettled;
            rampedKernel = quillmere::lanes::avx2::processRamped;
            return true;
        case Lanes::avx512:
            settledKernel = quillmere::lanes::avx512::processSettled;
            rampedKernel = quillmere::lanes::avx512::processRamped;
            return true;
#endif
        default:
            settledKernel = nullptr;
            rampedKernel = nullptr;
            return true;
    }
}

const char* SaturationStage::getName (Lanes l) noexcept
{
    switch (l)
    {
        case Lanes::plain:
            return "plain";
        case Lanes::sse2:
            return "sse2";
        case Lanes::avx2:
            return "avx2";
        case Lanes::avx512:
            return "avx512";
    }
    return "";
}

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
    return d >= 0.0f ? PlatformMaths::tanh (d) : chain::shapeBelowZero<PlatformMaths> (d);
}

float SaturationStage::clip (double b) noexcept
{
    return PlatformMaths::negateWhereBelowZero (static_cast<float> (chain::clipMagnitude<PlatformMaths> (b)), b);
}

float SaturationStage::processSteppedSample (float x, float driveFirst, float driveSecond, float mixFirst,
                                             float mixSecond, float level) noexcept
{
    const auto preGain = juce::Decibels::decibelsToGain (chain::preGainLevel (driveFirst));
    const auto shaped = shape (preGain * x);

    const auto postGain = juce::Decibels::decibelsToGain (driveSecond);
    const auto clipped = chain::clipOf<PlatformMaths> (postGain, shaped);

    const auto dryWeight = 1.0 - static_cast<double> (mixFirst);
    const auto outputGain = static_cast<double> (juce::Decibels::decibelsToGain (level));
    return chain::mixAndLevel<PlatformMaths> (x, clipped, mixSecond, dryWeight, outputGain);
}

float SaturationStage::processSample (float x) noexcept
{
    // The advances in the chain's order: the drive for the pre- and the post-gain, the mix for
    // the dry and the wet weight, then the output level.
    const auto driveFirst = inputSmoothed.getNextValue();
    const auto driveSecond = inputSmoothed.getNextValue();
    const auto mixFirst = mixSmoothed.getNextValue();
    const auto mixSecond = mixSmoothed.getNextValue();
    const auto level = outputSmoothed.getNextValue();
    return processSteppedSample (x, driveFirst, driveSecond, mixFirst, mixSecond, level);
}

SaturationStage::SettledGains SaturationStage::getSettledGains() const noexcept
{
    const auto drive = inputSmoothed.getTargetValue();
    const auto mix = mixSmoothed.getTargetValue();
    return { juce::Decibels::decibelsToGain (chain::preGainLevel (drive)), juce::Decibels::decibelsToGain (drive), mix,
             1.0 - static_cast<double> (mix),
             static_cast<double> (juce::Decibels::decibelsToGain (outputSmoothed.getTargetValue())) };
}

float SaturationStage::processSettledSample (const SettledGains& gains, float x) noexcept
{
    const auto shaped = shape (gains.preGain * x);
    const auto clipped = chain::clipOf<PlatformMaths> (gains.postGain, shaped);
    return chain::mixAndLevel<PlatformMaths> (x, clipped, gains.mix, gains.dryWeight, gains.outputGain);
}

void SaturationStage::processSettled (const SettledGains& gains, float* samples, int numSamples) const noexcept
{
    if (settledKernel != nullptr)
    {
        settledKernel (gains, samples, numSamples, scalarChain);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSettledSample (gains, samples[i]);
}

void SaturationStage::processRampingRun (float* samples, int numSamples) noexcept
{
    jassert (numSamples <= maxRampRun);
    float drive[2 * maxRampRun], mix[2 * maxRampRun], level[maxRampRun], shaped[maxRampRun];

    // The same advances as numSamples calls of processSample(): each smoother is stepped on its
    // own, so taking all of one smoother's steps before the next smoother's changes no value.
    inputSmoothed.fillNextValues (drive, 2 * numSamples);
    mixSmoothed.fillNextValues (mix, 2 * numSamples);
    outputSmoothed.fillNextValues (level, numSamples);

    // Then the steps of processSample() in passes, each rounded exactly as there.
    for (int k = 0; k < numSamples; ++k)
    {
        const auto preGain = juce::Decibels::decibelsToGain (chain::preGainLevel (drive[2 * k]));
        shaped[k] = shape (preGain * samples[k]);
    }

    for (int k = 0; k < numSamples; ++k)
    {
        drive[2 * k + 1] = juce::Decibels::decibelsToGain (drive[2 * k + 1]);
        level[k] = juce::Decibels::decibelsToGain (level[k]);
    }

    for (int k = 0; k < numSamples; ++k)
    {
        const auto clipped = chain::clipOf<PlatformMaths> (drive[2 * k + 1], shaped[k]);
        const auto dryWeight = 1.0 - static_cast<double> (mix[2 * k]);
        samples[k] = chain::mixAndLevel<PlatformMaths> (samples[k], clipped, mix[2 * k + 1], dryWeight,
                                                        static_cast<double> (level[k]));
    }
}

bool SaturationStage::rampFitsLanes() const noexcept
{
    const auto fits = [] (const juce::LinearSmoothedValue<float>& s)
    { return std::abs (s.getCurrentValue()) <= largestLaneLevel && std::abs (s.getTargetValue()) <= largestLaneLevel; };
    return fits (inputSmoothed) && fits (outputSmoothed);
}

const SaturationStage::SettledGains& SaturationStage::getHeldGains() noexcept
{
    const float targets[]{ inputSmoothed.getTargetValue(), mixSmoothed.getTargetValue(),
                           outputSmoothed.getTargetValue() };

    // Compared bit for bit: a mix of -0 gives other bits than +0.
    if (!heldGainsKnown || std::memcmp (targets, heldTargets, sizeof (targets)) != 0)
    {
        heldGains = getSettledGains();
        std::memcpy (heldTargets, targets, sizeof (targets));
        heldGainsKnown = true;
    }

    return heldGains;
}

void SaturationStage::processRampedLanes (float* samples, int numSamples, const SettledGains& held) noexcept
{
    constexpr auto maxRun = quillmere::lanes::maxRampedRun;
    constexpr auto widest = quillmere::lanes::maxLaneWidth;
    jassert (numSamples > 0 && numSamples <= maxRun);
    float driveFirst[maxRun + widest], driveSecond[maxRun + widest], mixFirst[maxRun + widest],
        mixSecond[maxRun + widest], level[maxRun + widest];

    // Targets change only between blocks: a smoother that is not gliding now stays at its
    // target over the run, and its gain is worked out once, exactly as per sample.
    const auto driveHeld = !inputSmoothed.isSmoothing();
    const auto levelHeld = !outputSmoothed.isSmoothing();

    // The advances of numSamples calls of processSample(): each smoother is stepped on its own,
    // and gives its values for the whole run at once (a smoother that is not gliding gives its
    // target).
    inputSmoothed.fillNextValuePairs (driveFirst, driveSecond, numSamples);
    mixSmoothed.fillNextValuePairs (mixFirst, mixSecond, numSamples);
    outputSmoothed.fillNextValues (level, numSamples);

    const auto padded = (numSamples + widest - 1) / widest * widest;
    for (int k = numSamples; k < padded; ++k)
    {
        driveFirst[k] = driveFirst[numSamples - 1];
        driveSecond[k] = driveSecond[numSamples - 1];
        mixFirst[k] = mixFirst[numSamples - 1];
        mixSecond[k] = mixSecond[numSamples - 1];
        level[k] = level[numSamples - 1];
    }

    const quillmere::lanes::RampedControls controls{ driveFirst,    driveSecond,    mixFirst,  mixSecond,
                                                     level,         driveHeld,      levelHeld, held.preGain,
                                                     held.postGain, held.outputGain };
    rampedKernel (controls, samples, numSamples, scalarChain);
}

void SaturationStage::processSettledChannels (const SettledGains& gains, float* const* channels, int numChannels,
                                              int numSamples) const noexcept
{
    // A short block's channels go through the lanes as one run: each run has a fixed cost, and
    // with settled controls a sample's result depends on nothing but the sample.
    constexpr auto joinedLength = quillmere::lanes::maxSettledRun;
    if (settledKernel != nullptr && numChannels > 1 && numSamples > 0 && numSamples <= joinedLength / numChannels)
    {
        float joined[joinedLength];
        for (int channel = 0; channel < numChannels; ++channel)
            std::copy (channels[channel], channels[channel] + numSamples, joined + channel * numSamples);

        processSettled (gains, joined, numChannels * numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            std::copy (joined + channel * numSamples, joined + (channel + 1) * numSamples, channels[channel]);
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        processSettled (gains, channels[channel], numSamples);
}

void SaturationStage::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Targets change only between blocks: the gains they give hold for the whole block.
    const auto& held = getHeldGains();

    if (!isRamping())
    {
        processSettledChannels (held, channels, numChannels, numSamples);
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = channels[channel];
        int i = 0;

        // Targets change only between blocks, so once every ramp has ended the rest of the
        // block is settled.
        while (i < numSamples && isRamping())
        {
            if (rampedKernel != nullptr && rampFitsLanes())
            {
                const auto run = std::min (quillmere::lanes::maxRampedRun, numSamples - i);
                processRampedLanes (samples + i, run, held);
                i += run;
                continue;
            }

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
            auto gliding = held;
            for (; i < numSamples && outputSmoothed.isSmoothing(); ++i)
            {
                gliding.outputGain =
                    static_cast<double> (juce::Decibels::decibelsToGain (outputSmoothed.getNextValue()));
                samples[i] = processSettledSample (gliding, samples[i]);
            }
        }

        if (i == numSamples)
            continue;

        processSettled (held, samples + i, numSamples - i);
    }
}
