/*
 * Runs one VST 3 plug-in as a host would, without an editor. load creates the instance and fixes
 * its channels, applySettings brings in preset, parameters and bypass, and prepare must then come
 * before the first process, with release after the last. saveState and describeControls read back
 * what the plug-in holds. The bypassed flag set along the way decides which call process makes.
 */
#include "HostedPlugin.h"

namespace
{
// The hosted instance keeps each VST 3 state under these names in its own saved form.
const char* const componentStateTag = "IComponent";
const char* const controllerStateTag = "IEditController";
const char* const hostedStateTag = "VST3PluginState";

/** The hosted parameter with the given name, or null. */
juce::AudioProcessorParameter* findParameter (const juce::AudioPluginInstance& plugin, const char* name)
{
    // The comparison is exact, including case, and the first match wins if two parameters share a
    // name.
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

juce::String layoutError (int channels)
{
    return "the input has " + juce::String (channels) + " channels; the plug-in takes mono or stereo";
}
} // namespace

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance, double rate, int numChannels) :
    plugin (std::move (instance)), sampleRate (rate), channels (numChannels)
{
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double rate, int numChannels,
                                                  juce::String& error)
{
    // Checked before the bundle is scanned, so an input that can't be rendered doesn't load the
    // plug-in at all.
    if (numChannels < 1 || numChannels > 2)
    {
        error = layoutError (numChannels);
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST 3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    // A bundle can describe several plug-ins; the first is used.
    auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = "cannot create the plug-in from " + bundle.getFullPathName();
        return nullptr;
    }

    // Input and output get the same width, so process can work in place on one buffer.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!instance->setBusesLayout (layout))
    {
        error = layoutError (numChannels);
        return nullptr;
    }

    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance), rate, numChannels));
}

bool HostedPlugin::applyPreset (const VstPresetFile& preset, juce::String& error)
{
    if (preset.componentState.isEmpty())
    {
        error = "the preset holds no component state";
        return false;
    }

    // The same restore a project reopened in a host goes through: the component gets the
    // "Comp" bytes, the controller follows them, then takes its own "Cont" bytes if any.
    juce::XmlElement state (hostedStateTag);
    // This is JUCE's own base 64 form, which differs from the standard one; saveState decodes it
    // with the matching call.
    state.createNewChildElement (componentStateTag)->addTextElement (preset.componentState.toBase64Encoding());
    if (preset.controllerState.getSize() > 0)
        state.createNewChildElement (controllerStateTag)->addTextElement (preset.controllerState.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    // The call returns nothing, so true from here means the state was handed over, not that the
    // plug-in accepted it.
    plugin->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return true;
}

bool HostedPlugin::setParameter (const RenderParameter& which, float plainValue, juce::String& error)
{
    auto* parameter = findParameter (*plugin, which.name);
    if (parameter == nullptr)
    {
        error = juce::String ("the plug-in has no parameter \"") + which.name + "\"";
        return false;
    }

    // A parameter is set by its normalised 0 to 1 value, so the plain value goes through the
    // plug-in's own text conversion: -12.5 is passed as "-12.5000". Anything finer than four
    // decimals is lost.
    parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (plainValue, 4)));
    return true;
}

bool HostedPlugin::setBypass (juce::String& error)
{
    auto* parameter = plugin->getBypassParameter();
    if (parameter == nullptr)
    {
        error = "the plug-in offers no bypass";
        return false;
    }

    // The plug-in's parameter and the flag are set together: the parameter tells the plug-in, the
    // flag steers process and describeControls.
    parameter->setValueNotifyingHost (1.0f);
    bypassed = true;
    return true;
}

// The order matters: a preset replaces the whole state, so it goes first and the single parameters
// then override it. The first failure stops the rest, and what was applied before it stays.
bool HostedPlugin::applySettings (const RenderOptions& options, const VstPresetFile* preset, juce::String& error)
{
    if (preset != nullptr && !applyPreset (*preset, error))
        return false;

    // Each entry points to an optional member of the options; one without a value is skipped,
    // leaving what the preset or the plug-in set.
    for (const auto& parameter : renderParameters)
        if (const auto& value = options.*(parameter.value); value.has_value())
            if (!setParameter (parameter, *value, error))
                return false;

    return !options.bypass || setBypass (error);
}

bool HostedPlugin::saveState (VstPresetFile& preset, const juce::String& classId, juce::String& error)
{
    juce::MemoryBlock block;
    plugin->getStateInformation (block);

    const auto state = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    const auto* component = state != nullptr ? state->getChildByName (componentStateTag) : nullptr;

    // Cleared first, so that no controller state from the caller's earlier use is left when the
    // plug-in gives none.
    preset = {};
    preset.classId = classId;
    if (component == nullptr || !preset.componentState.fromBase64Encoding (component->getAllSubText()))
    {
        error = "the plug-in gave no component state";
        return false;
    }

    // Optional, unlike the component state: without it the preset's controller state stays empty,
    // and applyPreset then leaves that element out.
    if (const auto* controller = state->getChildByName (controllerStateTag))
        preset.controllerState.fromBase64Encoding (controller->getAllSubText());

    return true;
}

juce::String HostedPlugin::describeControls() const
{
    juce::StringArray parts;
    for (const auto& which : renderParameters)
        if (const auto* parameter = findParameter (*plugin, which.name))
        {
            auto text = parameter->getCurrentValueAsText();
            // "3.00" becomes "3." and then "3", and "-12.50" becomes "-12.5". Without the test for
            // a point, "100" would shrink to "1".
            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
            parts.add (juce::String (which.name) + " " + text
                       + (juce::String (which.unit).isEmpty() ? "" : " " + juce::String (which.unit)));
        }

    if (bypassed)
        parts.add ("bypassed");
    return parts.joinIntoString (", ");
}

void HostedPlugin::prepare()
{
    // Set before prepareToPlay, so the plug-in already knows it runs offline when it sets itself
    // up.
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, blockSize);
}

// The buffer is overwritten with the output. It must not hold more than blockSize samples, the
// limit prepare announced.
void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    if (bypassed)
        plugin->processBlockBypassed (buffer, midi);
    else
        plugin->processBlock (buffer, midi);
}

void HostedPlugin::release() { plugin->releaseResources(); }
