/*
 * Runs mono or stereo audio through the saturation stage and connects its three settings to the
 * host. The parameter tree holds the values; a change raises an atomic flag, and the next
 * processBlock call clears it and copies the values into the stage as new targets. prepareToPlay
 * has to come first, since it hands the stage its sample rate, block size and channel count. Saves
 * and restores share one remembered block, so an unchanged tree is not turned into XML again.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "processor/ParameterIds.h"
#include "processor/SavedState.h"

QuillmereVocalSaturationPluginAudioProcessor::QuillmereVocalSaturationPluginAudioProcessor() :
    AudioProcessor (BusesProperties()
                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
    parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout()),
    inputValue (*parameters.getRawParameterValue (ParameterIds::input)),
    mixValue (*parameters.getRawParameterValue (ParameterIds::mix)),
    outputValue (*parameters.getRawParameterValue (ParameterIds::output))
{
    // parameterChanged ignores which parameter moved, so one flag serves all three; a parameter
    // left out here would not raise it.
    parameters.addParameterListener (ParameterIds::input, this);
    parameters.addParameterListener (ParameterIds::mix, this);
    parameters.addParameterListener (ParameterIds::output, this);
}

QuillmereVocalSaturationPluginAudioProcessor::~QuillmereVocalSaturationPluginAudioProcessor()
{
    // The flag is declared after the parameter tree and so destroyed before it; a notification
    // during teardown would write to a dead object.
    parameters.removeParameterListener (ParameterIds::input, this);
    parameters.removeParameterListener (ParameterIds::mix, this);
    parameters.removeParameterListener (ParameterIds::output, this);
}

const juce::String QuillmereVocalSaturationPluginAudioProcessor::getName() const { return JucePlugin_Name; }

//==============================================================================
void QuillmereVocalSaturationPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A negative block size counts as 0; cast directly, -1 would become 4294967295.
    const juce::dsp::ProcessSpec spec{ sampleRate,
                                       static_cast<juce::uint32> (juce::jmax (0, maximumExpectedSamplesPerBlock)),
                                       static_cast<juce::uint32> (getTotalNumOutputChannels()) };
    stage.prepare (spec);
    // The flag rises only on a change, so without this call a newly prepared stage would not be
    // given the current values until a parameter moved.
    updateSmoothingTargets();
}

void QuillmereVocalSaturationPluginAudioProcessor::releaseResources() {}

void QuillmereVocalSaturationPluginAudioProcessor::updateSmoothingTargets() noexcept
{
    // Three separate loads, not one snapshot: a change landing between them raises the flag again,
    // and the next block passes on the full set.
    stage.setTargets (inputValue.load(), mixValue.load(), outputValue.load());
}

void QuillmereVocalSaturationPluginAudioProcessor::parameterChanged (const juce::String&, float)
{
    // Notifications can come from threads other than the audio thread, so this leaves the stage
    // alone.
    targetsNeedUpdate.store (true);
}

void QuillmereVocalSaturationPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The flag is cleared before the values are loaded; clearing it afterwards could wipe out a
    // change that arrived in between. This also precedes the return for empty blocks, so flushed
    // changes still reach the stage.
    if (targetsNeedUpdate.exchange (false))
        updateSmoothingTargets();

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Hosts flush parameter changes with blocks of no samples; such a block has no sample
    // pointers to hand out.
    if (numSamples == 0)
        return;

    // Channel after channel, sample after sample, as processSample() on each would; the stage
    // takes its settled shortcut only where no smoother ramps.
    stage.processBlock (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
}

//==============================================================================
double QuillmereVocalSaturationPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QuillmereVocalSaturationPluginAudioProcessor::acceptsMidi() const { return false; }
bool QuillmereVocalSaturationPluginAudioProcessor::producesMidi() const { return false; }
bool QuillmereVocalSaturationPluginAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QuillmereVocalSaturationPluginAudioProcessor::createEditor()
{
    // The caller owns the editor, which keeps references to this processor and its tree and so
    // must be deleted first.
    return new QuillmereVocalSaturationPluginAudioProcessorEditor (*this, parameters);
}

bool QuillmereVocalSaturationPluginAudioProcessor::hasEditor() const { return true; }

int QuillmereVocalSaturationPluginAudioProcessor::getNumPrograms() { return 1; }
int QuillmereVocalSaturationPluginAudioProcessor::getCurrentProgram() { return 0; }
void QuillmereVocalSaturationPluginAudioProcessor::setCurrentProgram (int) {}
const juce::String QuillmereVocalSaturationPluginAudioProcessor::getProgramName (int) { return {}; }
void QuillmereVocalSaturationPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void QuillmereVocalSaturationPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    SavedState::write (parameters, destData, lastWrittenBlock);
}

void QuillmereVocalSaturationPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A restored block is written once here, so that even the first save after it costs only
    // a comparison, however large the block.
    if (SavedState::restore (parameters, data, sizeInBytes))
    {
        // This copy is thrown away; the call is made for what it leaves in lastWrittenBlock.
        juce::MemoryBlock written;
        SavedState::write (parameters, written, lastWrittenBlock);
    }
}

//==============================================================================
bool QuillmereVocalSaturationPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // Mono to mono and stereo to stereo pass; mono to stereo does not.
    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuillmereVocalSaturationPluginAudioProcessor(); }
