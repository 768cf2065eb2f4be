#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** True when the file's extension names a format quillmere-render writes: WAV, AIFF or FLAC. */
bool isWritableAudioFile (const juce::File& file);

/** The sample format written for an output: 16 or 24-bit integer, or 32 for 32-bit float. */
struct SampleFormat
{
    int bits = 24;
    bool isFloat() const noexcept { return bits == 32; }
};

/** What an output is written as: the requested bits, else the input's format as far as the
    output's file format holds it (a float input goes to 24-bit integers in AIFF and FLAC). */
SampleFormat chooseSampleFormat (const juce::AudioFormatReader& input, const juce::File& output,
                                 std::optional<int> requestedBits);

/** Short description of a reader's sample format, such as "24-bit" or "32-bit float". */
juce::String describeSampleFormat (int bits, bool isFloat);

/** Makes a writer for the output's format into the given stream, which it takes over only when
    it succeeds. Returns null, with a message in error, when the format can't hold the request. */
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (const juce::File& output,
                                                            std::unique_ptr<juce::OutputStream>& stream,
                                                            double sampleRate, int channels, SampleFormat format,
                                                            juce::String& error);

/** An input opened for reading, with the number of frames it really holds. */
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;

    /** The frames to render: the header's count, or fewer when a WAV or AIFF file holds fewer
        (a cut-off file, or one written to a pipe whose header could not say its length). */
    juce::int64 frames = 0;

    /** A one-line warning when the header promised more frames than the file holds. */
    juce::String warning;
};

/** Opens an audio file by what it holds, whatever its name says. On failure returns no
    reader and a message in error saying what the file is and what to do. The name is how
    messages call the file. */
AudioInput openAudioInput (const juce::File& file, const juce::String& name, juce::String& error);
