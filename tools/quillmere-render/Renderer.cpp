#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST 3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "cannot create the plug-in from " + bundle.getFullPathName();
    return instance;
}

/** Sets a parameter, found by its name, to a plain value through its own text conversion. */
bool setParameter (juce::AudioPluginInstance& plugin, const RenderParameter& which, float plainValue)
{
    for (auto* parameter : plugin.getParameters())
    {
        if (parameter->getName (64) == which.name)
        {
            parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (plainValue, 4)));
            return true;
        }
    }
    return false;
}

juce::String channelLayoutError (int channels)
{
    return "the input has " + juce::String (channels) + " channels; the plug-in takes mono or stereo";
}
} // namespace

juce::String renderFile (const RenderOptions& options, const juce::File& pluginBundle)
{
    if (!options.inputFile.existsAsFile())
        return "cannot read " + options.inputFile.getFullPathName() + ": no such file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.inputFile));
    if (reader == nullptr)
        return "cannot read " + options.inputFile.getFullPathName() + ": not an audio file this tool knows";

    const auto channels = static_cast<int> (reader->numChannels);
    if (channels < 1 || channels > 2)
        return channelLayoutError (channels);

    juce::String error;
    auto plugin = loadPlugin (pluginBundle, reader->sampleRate, error);
    if (plugin == nullptr)
        return error;

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!plugin->setBusesLayout (layout))
        return channelLayoutError (channels);

    for (const auto& parameter : renderParameters)
        if (const auto& value = options.*(parameter.value); value.has_value())
            if (!setParameter (*plugin, parameter, *value))
                return juce::String ("the plug-in has no parameter \"") + parameter.name + "\"";

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (reader->sampleRate, blockSize);

    // Write beside the destination under a temporary name; only a complete file is renamed.
    const auto& destination = options.outputFile;
    const auto temporary = destination.getSiblingFile ("." + destination.getFileName() + ".partial");
    temporary.deleteFile();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (!stream->openedOk())
            return "cannot write " + destination.getFullPathName() + ": " + stream->getStatus().getErrorMessage();

        const auto bits =
            reader->usesFloatingPointData ? 32 : juce::jlimit (16, 24, static_cast<int> (reader->bitsPerSample));
        writer.reset (
            wav.createWriterFor (stream.get(), reader->sampleRate, static_cast<unsigned int> (channels), bits, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temporary.deleteFile();
            return "cannot write a WAV file with this format";
        }
        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    bool ok = true;
    juce::int64 clippedSamples = 0;
    const auto clipsAboveFullScale = !reader->usesFloatingPointData;

    for (juce::int64 position = 0; position < reader->lengthInSamples && ok; position += blockSize)
    {
        const auto count = static_cast<int> (juce::jmin<juce::int64> (blockSize, reader->lengthInSamples - position));
        buffer.setSize (channels, count, false, false, true);
        ok = reader->read (&buffer, 0, count, position, true, channels > 1);
        plugin->processBlock (buffer, midi);

        if (clipsAboveFullScale)
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < count; ++i)
                    clippedSamples += std::abs (buffer.getSample (ch, i)) > 1.0f ? 1 : 0;

        ok = ok && writer->writeFromAudioSampleBuffer (buffer, 0, count);
    }

    plugin->releaseResources();
    ok = ok && writer->flush();
    writer.reset();

    if (!ok || !temporary.moveFileTo (destination))
    {
        temporary.deleteFile();
        return "writing " + destination.getFullPathName() + " failed";
    }

    if (clippedSamples > 0)
        std::cerr << "quillmere-render: warning: " << clippedSamples
                  << " samples went above full scale and were clipped in the integer output; lower --output"
                  << std::endl;

    return {};
}
