#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

namespace
{
/** A parameter of the table with JUCE's float parameter made from its identifier, name,
    minimum, maximum and default; that constructor gives the range JUCE's step of 0.01, which the
    table's step states (tests/unit/ParameterTest.cpp holds the two together). */
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const quillmere::parameters::Parameter& p,
                                                           const juce::String& id, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterFloat> (id, name, p.minimum, p.maximum, p.defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout
QuillmereVocalSaturationPluginAudioProcessor::createParameterLayout()
{
    namespace table = quillmere::parameters;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back (makeParameter (table::input, ParameterIds::input, ParameterIds::inputName));
    params.push_back (makeParameter (table::mix, ParameterIds::mix, ParameterIds::mixName));
    params.push_back (makeParameter (table::output, ParameterIds::output, ParameterIds::outputName));
    return { params.begin(), params.end() };
}
