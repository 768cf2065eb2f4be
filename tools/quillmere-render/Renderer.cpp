#include "Renderer.h"

#include "AudioFiles.h"
#include "HostedPlugin.h"
#include "PendingFile.h"
#include "ProgressBar.h"

#include <iostream>

juce::String renderFile (const RenderJob& job, const RenderOptions& options, const juce::File& pluginBundle,
                         const VstPresetFile* preset)
{
    const auto& input = job.input;
    const auto& destination = job.output;

    if (!input.existsAsFile())
        return "cannot read " + input.getFullPathName() + ": "
               + (input.isDirectory() ? "it is a folder" : "no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        return "cannot read " + input.getFullPathName() + ": not a WAV, AIFF or FLAC file this tool can decode";

    const auto channels = static_cast<int> (reader->numChannels);
    const auto format = chooseSampleFormat (*reader, destination, options.bits);

    juce::String error;
    auto plugin = HostedPlugin::load (pluginBundle, reader->sampleRate, channels, error);
    if (plugin == nullptr || !plugin->applySettings (options, preset, error))
        return input.getFileName() + ": " + error;

    if (!destination.getParentDirectory().isDirectory())
        return "cannot write " + destination.getFullPathName() + ": its folder does not exist";

    // Write beside the destination under a temporary name; only a complete file is renamed.
    PendingFile pending (destination);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto fileStream = std::make_unique<juce::FileOutputStream> (pending.file());
        if (!fileStream->openedOk())
            return "cannot write " + destination.getFullPathName() + ": " + fileStream->getStatus().getErrorMessage();

        std::unique_ptr<juce::OutputStream> stream = std::move (fileStream);
        writer = createAudioWriter (destination, stream, reader->sampleRate, channels, format, error);
        if (writer == nullptr)
            return "cannot write " + destination.getFullPathName() + ": " + error;
    }

    plugin->prepare();

    ProgressBar progress (job.progressLabel, !options.quiet);
    juce::AudioBuffer<float> buffer (channels, HostedPlugin::blockSize);
    bool ok = true;
    juce::int64 clippedSamples = 0;
    const auto length = reader->lengthInSamples;

    for (juce::int64 position = 0; position < length && ok; position += HostedPlugin::blockSize)
    {
        const auto count = static_cast<int> (juce::jmin<juce::int64> (HostedPlugin::blockSize, length - position));
        buffer.setSize (channels, count, false, false, true);
        ok = reader->read (&buffer, 0, count, position, true, channels > 1);
        plugin->process (buffer);

        if (!format.isFloat())
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < count; ++i)
                    clippedSamples += std::abs (buffer.getSample (ch, i)) > 1.0f ? 1 : 0;

        ok = ok && writer->writeFromAudioSampleBuffer (buffer, 0, count);
        progress.update (static_cast<double> (position + count) / static_cast<double> (length));
    }

    progress.finish();
    plugin->release();
    writer.reset(); // finishes the file: headers, sizes, the FLAC stream's end

    if (!ok)
        return "writing " + destination.getFullPathName() + " failed (is the disk full?)";
    if (!pending.commit())
        return "cannot write " + destination.getFullPathName() + ": renaming the finished file into place failed";

    if (clippedSamples > 0)
        std::cerr << "quillmere-render: warning: " << destination.getFileName() << ": " << clippedSamples
                  << " samples went above full scale and were clipped in the integer output; lower --output, "
                     "or write 32-bit float (--bits 32)"
                  << std::endl;

    return {};
}
