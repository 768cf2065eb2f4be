#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuillmereVocalSaturationPluginAudioProcessor;

/** The plug-in's fixed 800 x 400 window: the background picture with its three painted discs,
    and one rotary knob over each disc, bound to its parameter. */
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

    juce::Slider inputSlider;
    juce::Slider mixSlider;
    juce::Slider outputSlider;

    // Declared after the sliders, so they are destroyed first and never outlive their slider.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;

    QuillmereVocalSaturationPluginAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmereVocalSaturationPluginAudioProcessorEditor)
};
