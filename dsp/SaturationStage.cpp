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
            laneKernel = quillmere::lanes::sse2::processRun;
            return true;
        case Lanes::avx2:
            laneKernel = quillmere::lanes::avx2::processRun;
            return true;
        case Lanes::avx512:
            laneKernel = quillmere::lanes::avx512::processRun;
            return true;
#endif
        default:
            laneKernel = nullptr;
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

float SaturationStage::processRunSample (const RunControls& c, int i, float x) noexcept
{
    // Each held gain is the one processSample() works out from the smoother's target.
    const auto preGain =
        c.driveHeld ? c.held.preGain : juce::Decibels::decibelsToGain (chain::preGainLevel (c.driveFirst[i]));
    const auto shaped = shape (preGain * x);

    const auto postGain = c.driveHeld ? c.held.postGain : juce::Decibels::decibelsToGain (c.driveSecond[i]);
    const auto clipped = chain::clipOf<PlatformMaths> (postGain, shaped);

    const auto dryWeight = c.mixHeld ? c.held.dryWeight : 1.0 - static_cast<double> (c.mixFirst[i]);
    const auto wetWeight = c.mixHeld ? c.held.mix : c.mixSecond[i];
    const auto outputGain =
        c.levelHeld ? c.held.outputGain : static_cast<double> (juce::Decibels::decibelsToGain (c.level[i]));
    return chain::mixAndLevel<PlatformMaths> (x, clipped, wetWeight, dryWeight, outputGain);
}

void SaturationStage::processRunPlain (const RunControls& controls, float* samples, int numSamples,
                                       quillmere::lanes::SampleChain) noexcept
{
    if (controls.allHeld())
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = processSettledSample (controls.held, samples[i]);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        samples[i] = processRunSample (controls, i, samples[i]);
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

SaturationStage::RunControls SaturationStage::stepControls (int numSamples, const SettledGains& held,
                                                            RunLists& lists) noexcept
{
    jassert (numSamples > 0 && numSamples <= quillmere::lanes::maxRampedRun);

    // Targets change only between blocks: a smoother that is not gliding now stays at its
    // target over the run, and its gain is the held one.
    RunControls controls{ lists.driveFirst,
                          lists.driveSecond,
                          lists.mixFirst,
                          lists.mixSecond,
                          lists.level,
                          !inputSmoothed.isSmoothing(),
                          !mixSmoothed.isSmoothing(),
                          !outputSmoothed.isSmoothing(),
                          held };

    // The advances of numSamples calls of processSample(): each smoother is stepped on its own,
    // which changes no value, and gives its values for the whole run at once; each list is padded
    // with its last value for the lanes.
    const auto padded = (numSamples + quillmere::lanes::maxLaneWidth - 1) / quillmere::lanes::maxLaneWidth
                        * quillmere::lanes::maxLaneWidth;
    const auto pad = [numSamples, padded] (float* list)
    { std::fill (list + numSamples, list + padded, list[numSamples - 1]); };

    if (!controls.driveHeld)
    {
        inputSmoothed.fillNextValuePairs (lists.driveFirst, lists.driveSecond, numSamples);
        pad (lists.driveFirst);
        pad (lists.driveSecond);
    }
    if (!controls.mixHeld)
    {
        mixSmoothed.fillNextValuePairs (lists.mixFirst, lists.mixSecond, numSamples);
        pad (lists.mixFirst);
        pad (lists.mixSecond);
    }
    if (!controls.levelHeld)
    {
        outputSmoothed.fillNextValues (lists.level, numSamples);
        pad (lists.level);
    }

    return controls;
}

quillmere::lanes::Kernel SaturationStage::kernelFor (const RunControls& controls) const noexcept
{
    if (laneKernel != nullptr && (controls.allHeld() || rampFitsLanes()))
        return laneKernel;
    return processRunPlain;
}

void SaturationStage::processSettledChannels (const SettledGains& gains, float* const* channels, int numChannels,
                                              int numSamples) const noexcept
{
    const auto controls = quillmere::lanes::settledControls (gains);
    const auto kernel = kernelFor (controls);

    // A short block's channels go through the lanes as one run: each run has a fixed cost, and
    // with settled controls a sample's result depends on nothing but the sample.
    constexpr auto joinedLength = quillmere::lanes::maxRun;
    if (laneKernel != nullptr && numChannels > 1 && numSamples > 0 && numSamples <= joinedLength / numChannels)
    {
        float joined[joinedLength];
        for (int channel = 0; channel < numChannels; ++channel)
            std::copy (channels[channel], channels[channel] + numSamples, joined + channel * numSamples);

        kernel (controls, joined, numChannels * numSamples, processRunSample);

        for (int channel = 0; channel < numChannels; ++channel)
            std::copy (joined + channel * numSamples, joined + (channel + 1) * numSamples, channels[channel]);
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        kernel (controls, channels[channel], numSamples, processRunSample);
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
        for (int i = 0; i < numSamples;)
        {
            // Once every glide has ended the rest of the block is settled.
            if (!isRamping())
            {
                const auto controls = quillmere::lanes::settledControls (held);
                kernelFor (controls) (controls, samples + i, numSamples - i, processRunSample);
                break;
            }

            const auto run = std::min (quillmere::lanes::maxRampedRun, numSamples - i);
            RunLists lists;
            const auto controls = stepControls (run, held, lists);
            kernelFor (controls) (controls, samples + i, run, processRunSample);
            i += run;
        }
    }
}
