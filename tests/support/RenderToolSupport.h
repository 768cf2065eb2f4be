#pragma once

// What the quillmere-render tests use around the tool: running it and sox, writing and reading
// audio files, the processor run in-process as the reference a render must match, and readers
// for the files the tool writes. The paths come from the build as compile definitions.

#include "QuillmereIdentity.h"
#include "processor/PluginProcessor.h"
#include "tests/support/PlainValue.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <optional>

namespace rendertool
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

inline const juce::File tool (QUILLMERE_RENDER_TOOL);
inline const juce::File bundle (QUILLMERE_VST3_BUNDLE);
inline const juce::File factoryPresets (QUILLMERE_FACTORY_PRESET_DIR);
inline const juce::File manualPage (QUILLMERE_RENDER_MAN_PAGE);
inline const juce::String componentClassId (quillmere::identity::componentClassId);

constexpr int blockSize = 512;
constexpr float tolerance = 2.0e-6f;

struct RunResult
{
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

inline RunResult runTool (const juce::StringArray& args)
{
    juce::StringArray command;
    command.add (tool.getFullPathName());
    command.addArray (args);

    juce::ChildProcess process;
    RunResult result;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

/** The settings a render uses, in the controls' own units. */
struct Settings
{
    float input = 0.0f, mix = 1.0f, output = 0.0f;
};

/** A test signal with both polarities, up to 0.95, that is not a whole number of blocks long. */
inline juce::AudioBuffer<float> testSignal (int channels, int samples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (1234);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            const auto t = static_cast<double> (i) / sampleRate;
            const auto tone = std::sin (juce::MathConstants<double>::twoPi * (180.0 + 40.0 * ch) * t);
            const auto envelope = 0.5 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * 3.0 * t);
            buffer.setSample (ch, i, static_cast<float> (envelope * tone * 0.95 + (random.nextFloat() - 0.5f) * 0.02f));
        }
    return buffer;
}

/** Runs sox, which converts to and from FLAC here: the shared code this test links carries
    no FLAC codec (only the tool does). */
inline juce::String runSox (const juce::StringArray& args)
{
    juce::StringArray command{ "sox" };
    command.addArray (args);
    juce::ChildProcess process;
    if (!process.start (command))
        return "sox did not start";
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return process.getExitCode() == 0 ? juce::String() : output + " (sox failed)";
}

inline bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    if (file.hasFileExtension ("flac"))
    {
        const auto wav = file.withFileExtension (".flac-source.wav");
        const auto written = writeAudio (wav, buffer, sampleRate, bits);
        const auto error = runSox ({ wav.getFullPathName(), file.getFullPathName() });
        wav.deleteFile();
        return written && error.isEmpty();
    }

    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

inline std::optional<AudioFile> readAudio (const juce::File& file)
{
    if (file.hasFileExtension ("flac"))
    {
        juce::ChildProcess soxi;
        if (!soxi.start (juce::StringArray{ "soxi", "-b", file.getFullPathName() }))
            return std::nullopt;
        const auto bits = soxi.readAllProcessOutput().trim().getIntValue();

        const auto wav = file.withFileExtension (".flac-decoded.wav");
        if (runSox ({ file.getFullPathName(), "-e", "floating-point", "-b", "32", wav.getFullPathName() }).isNotEmpty())
            return std::nullopt;
        auto result = readAudio (wav);
        wav.deleteFile();
        if (result.has_value())
        {
            result->bits = bits;
            result->isFloat = false;
        }
        return result;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;

    AudioFile result;
    result.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&result.samples, 0, static_cast<int> (reader->lengthInSamples), 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = static_cast<int> (reader->bitsPerSample);
    result.isFloat = reader->usesFloatingPointData;
    return result;
}

/** Runs the processor in-process the way the tool's host runs it: the controls set before the
    first prepare (so the first block glides from the constructor's zero targets), then blocks
    of 512 samples. */
inline juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const Settings& settings, const juce::MemoryBlock* state = nullptr)
{
    Processor processor;
    const auto set = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);

    if (state != nullptr)
    {
        processor.setStateInformation (state->getData(), static_cast<int> (state->getSize()));
    }
    else
    {
        setPlainValue (processor.parameters, "input", settings.input);
        setPlainValue (processor.parameters, "compMix", settings.mix);
        setPlainValue (processor.parameters, "output", settings.output);
    }

    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto count = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, count);
        processor.processBlock (block, midi);
    }
    return output;
}

/** What an integer file keeps of a signal: everything beyond full scale is clipped. */
inline juce::AudioBuffer<float> clippedToFullScale (juce::AudioBuffer<float> buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clip (buffer.getWritePointer (ch), buffer.getReadPointer (ch), -1.0f, 1.0f,
                                           buffer.getNumSamples());
    return buffer;
}

inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

/** The Comp chunk of a .vstpreset file, found through the file's own chunk list. */
inline juce::MemoryBlock componentChunk (const juce::File& presetFile)
{
    juce::MemoryBlock bytes;
    presetFile.loadFileAsData (bytes);
    juce::MemoryInputStream in (bytes, false);
    in.setPosition (40);
    const auto listOffset = in.readInt64();
    in.setPosition (listOffset + 4);
    const auto count = in.readInt();
    for (int i = 0; i < count; ++i)
    {
        char id[4];
        in.read (id, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        if (juce::String (id, 4) == "Comp")
            return { static_cast<const char*> (bytes.getData()) + offset, static_cast<size_t> (size) };
    }
    return {};
}

/** The files in a folder, including hidden ones such as a left-over ".x.wav.partial". */
inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace rendertool
