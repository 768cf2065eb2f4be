#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout
QuillmereVocalSaturationPluginAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    params.push_back (
        std::make_unique<juce::AudioParameterFloat> (ParameterIds::input, ParameterIds::inputName, 0.0f, 30.0f, 0.0f));
    params.push_back (
        std::make_unique<juce::AudioParameterFloat> (ParameterIds::mix, ParameterIds::mixName, 0.0f, 1.0f, 1.0f));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (ParameterIds::output, ParameterIds::outputName,
                                                                   -36.0f, 0.0f, 0.0f));

    return { params.begin(), params.end() };
}
