#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

QuillmereVocalSaturationPluginAudioProcessorEditor::QuillmereVocalSaturationPluginAudioProcessorEditor (
    QuillmereVocalSaturationPluginAudioProcessor& p, juce::AudioProcessorValueTreeState& vts) :
    AudioProcessorEditor (p),
    valueTreeState (vts), audioProcessor (p)
{
    setSize (800, 400);
}

QuillmereVocalSaturationPluginAudioProcessorEditor::~QuillmereVocalSaturationPluginAudioProcessorEditor() = default;

void QuillmereVocalSaturationPluginAudioProcessorEditor::paint (juce::Graphics&) {}

void QuillmereVocalSaturationPluginAudioProcessorEditor::resized() {}
