#pragma once

// What the stress suites share: one loaded bundle per test suite, the host parameter IDs, the
// designed outputs they check against (and the output bound of PluginFacts.h), and small audio
// helpers.

#include "LoadedBundleTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace stress
{
using namespace testhost;
using namespace Steinberg;

/** Settled outputs for an input of 0.5 (drive, mix, output level as noted). */
constexpr double settledDefaults = 0.635632; // 0 dB, 1, 0 dB
constexpr double settledDrive12 = 2.303630;  // 12 dB, 1, 0 dB
constexpr double settledDry = 1.4;           // any drive, 0, 0 dB
constexpr double tolerance = 2.0e-6;

/** One module for the whole suite, as a host keeps a loaded plug-in library. */
class LoadedBundle : public LoadedBundleTest
{
protected:
};

using Channels = std::vector<std::vector<float>>;

inline Channels constant (int numChannels, int numSamples, float value)
{
    return Channels (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples), value));
}

/** True when every sample is finite and within the bound. */
inline bool finiteAndBounded (const Channels& audio, float bound = outputBound)
{
    for (const auto& channel : audio)
        for (auto sample : channel)
            if (!std::isfinite (sample) || std::abs (sample) > bound)
                return false;
    return true;
}

/** Host parameter changes that move the three controls to plain values, at offset 0. */
inline void setControls (ParameterChanges& changes, double driveDecibels, double mix, double outputDecibels)
{
    changes.add (inputId, 0, driveDecibels / 30.0);
    changes.add (mixId, 0, mix);
    changes.add (outputId, 0, (outputDecibels + 36.0) / 36.0);
}
} // namespace stress
