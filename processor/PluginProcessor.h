/*
 * Joins a parameter tree, a saturation stage and a cache of the last saved block into one
 * processor that the host drives. The tree is the source of the settings, and the stage works on
 * copies of them. Member order matters, because members are built from top to bottom and destroyed
 * in reverse.
 */
#pragma once

#include "dsp/SaturationStage.h"
#include "processor/SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class QuillmereVocalSaturationPluginAudioProcessor :
    public juce::AudioProcessor,
    private juce::AudioProcessorValueTreeState::Listener
{
public:
    QuillmereVocalSaturationPluginAudioProcessor();
    ~QuillmereVocalSaturationPluginAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /* Static, as the constructor calls it to build the tree before the members exist. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Copies the three parameter values into the smoothers' targets. */
    void updateSmoothingTargets() noexcept;

    /* Must stay ahead of the three references below, which the constructor binds to atomics this
       tree owns. */
    juce::AudioProcessorValueTreeState parameters;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    SaturationStage stage;
    SavedState::WrittenBlock lastWrittenBlock;
    /* Several changes between two blocks raise it once and cost one update. */
    std::atomic<bool> targetsNeedUpdate{ false };

    /* Bound once, so the audio thread needs no lookup by name. The values are in each parameter's
       own range, not normalised to 0..1. */
    std::atomic<float>& inputValue;
    std::atomic<float>& mixValue;
    std::atomic<float>& outputValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereVocalSaturationPluginAudioProcessor)
};
