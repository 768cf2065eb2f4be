#include "AudioFiles.h"

namespace
{
std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::File& file)
{
    if (file.hasFileExtension ("wav"))
        return std::make_unique<juce::WavAudioFormat>();
    if (file.hasFileExtension ("aif;aiff"))
        return std::make_unique<juce::AiffAudioFormat>();
    if (file.hasFileExtension ("flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    return nullptr;
}
} // namespace

bool isWritableAudioFile (const juce::File& file) { return formatForExtension (file) != nullptr; }

SampleFormat chooseSampleFormat (const juce::AudioFormatReader& input, const juce::File& output,
                                 std::optional<int> requestedBits)
{
    if (requestedBits.has_value())
        return { *requestedBits };

    const auto holdsFloat = output.hasFileExtension ("wav");
    if (input.usesFloatingPointData)
        return { holdsFloat ? 32 : 24 };

    return { juce::jlimit (16, 24, static_cast<int> (input.bitsPerSample)) };
}

juce::String describeSampleFormat (int bits, bool isFloat)
{
    return juce::String (bits) + (isFloat ? "-bit float" : "-bit");
}

std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (const juce::File& output,
                                                            std::unique_ptr<juce::OutputStream>& stream,
                                                            double sampleRate, int channels, SampleFormat format,
                                                            juce::String& error)
{
    auto audioFormat = formatForExtension (output);
    if (audioFormat == nullptr)
    {
        error = "cannot tell the format of " + output.getFileName() + " from its extension; use .wav, .aiff or .flac";
        return nullptr;
    }

    if (format.isFloat() && audioFormat->getFormatName() != juce::WavAudioFormat().getFormatName())
    {
        error = audioFormat->getFormatName()
                + " holds 16 or 24-bit integers; use --bits 16 or 24, or a .wav output "
                  "for 32-bit float";
        return nullptr;
    }

    // For FLAC the quality option is the compression level; 5 is the reference encoder's default.
    const auto qualityOption = output.hasFileExtension ("flac") ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (audioFormat->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels), format.bits, {}, qualityOption));

    if (writer == nullptr)
    {
        error = "cannot write " + describeSampleFormat (format.bits, format.isFloat()) + " "
                + audioFormat->getFormatName() + " at " + juce::String (sampleRate, 0) + " Hz";
        return nullptr;
    }

    stream.release(); // the writer owns it now
    return writer;
}
