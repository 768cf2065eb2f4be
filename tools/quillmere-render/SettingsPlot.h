#pragma once

#include "RenderOptions.h"
#include "VstPresetFile.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** What a set of controls does to the signal, measured by running test signals through the
    hosted plug-in. */
struct SettingsAnalysis
{
    static constexpr double sampleRate = 48000.0;
    static constexpr double sineFrequency = 1000.0;
    static constexpr float sineAmplitude = 0.5f; // -6 dBFS
    static constexpr int numHarmonics = 15;

    /** The transfer curve: a slow sweep from -1 to +1 and what came out for each sample. */
    std::vector<float> sweepInput, sweepOutput;

    /** Level in dBFS of the sine's fundamental (index 0) and its harmonics 2 to numHarmonics. */
    std::vector<double> harmonicDecibels;

    /** The controls as the plug-in reported them while measuring. */
    juce::String controls;

    /** Measures the settings through the plug-in in the bundle. Returns an empty string on
        success, else a message. */
    juce::String measure (const juce::File& bundle, const RenderOptions& options, const VstPresetFile* preset);
};

/** Draws the transfer curve and the harmonic spectrum side by side. */
juce::Image drawSettingsPlot (const SettingsAnalysis& analysis, const juce::String& title);
