#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuillmereVocalSaturationPluginAudioProcessor;

class QuillmereVocalSaturationPluginAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    QuillmereVocalSaturationPluginAudioProcessorEditor (QuillmereVocalSaturationPluginAudioProcessor& processor,
                                                        juce::AudioProcessorValueTreeState& valueTreeState);
    ~QuillmereVocalSaturationPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    QuillmereVocalSaturationPluginAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereVocalSaturationPluginAudioProcessorEditor)
};
