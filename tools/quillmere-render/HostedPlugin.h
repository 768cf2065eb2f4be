#pragma once

#include "RenderOptions.h"
#include "VstPresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in as quillmere-render hosts it: loaded from its bundle through JUCE's VST 3
    hosting, the road a DAW takes, with one mono or stereo bus each way. */
class HostedPlugin
{
public:
    static constexpr int blockSize = 512;

    /** Loads the bundle for the given sample rate and channel count (1 or 2). On failure
        returns null and says why in error. */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int channels,
                                               juce::String& error);

    /** Applies a preset's component (and controller) state, as a host restores a project. */
    bool applyPreset (const VstPresetFile& preset, juce::String& error);

    /** Sets a parameter, found by its name, to a plain value in its own units. */
    bool setParameter (const RenderParameter& which, float plainValue, juce::String& error);

    /** Engages the plug-in's bypass; processing then takes the host's bypassed road. */
    bool setBypass (juce::String& error);

    /** Applies the preset (when given), then the parameter flags and --bypass. */
    bool applySettings (const RenderOptions& options, const VstPresetFile* preset, juce::String& error);

    /** The component state as IComponent::getState gives it, as a preset with the plug-in's
        class ID. */
    bool saveState (VstPresetFile& preset, const juce::String& classId, juce::String& error);

    /** The three controls as the plug-in reports them, e.g. "Input 12 dB, Mix 0.8, Output -9 dB". */
    juce::String describeControls() const;

    void prepare();
    void process (juce::AudioBuffer<float>& buffer);
    void release();

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance, double rate, int numChannels);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double sampleRate;
    int channels;
    bool bypassed = false;
    juce::MidiBuffer midi;
};
