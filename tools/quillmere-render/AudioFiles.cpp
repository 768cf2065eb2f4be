/*
 * Opens audio files for reading and makes writers for rendered ones. An input goes through
 * openAudioInput: JUCE picks a reader by content, then for WAV and AIFF a second pass walks the
 * chunks and lowers the frame count to what the file holds. If no reader takes the file, its first
 * bytes choose the wording of the error. An output goes by its extension: chooseSampleFormat
 * settles the bits, and createAudioWriter checks them and builds the writer. Failures come back as
 * a null pointer with a message in error, and no state is kept between calls.
 */
#include "AudioFiles.h"

#include <algorithm>
#include <cstring>

namespace
{
// Both isWritableAudioFile and createAudioWriter ask here, so a format added here is accepted by
// both. The match ignores case, and a semicolon separates alternatives.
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
    // Taken as given, without a look at the output: 32 bits for a .flac passes here and is turned
    // down by createAudioWriter.
    if (requestedBits.has_value())
        return { *requestedBits };

    const auto holdsFloat = output.hasFileExtension ("wav");
    if (input.usesFloatingPointData)
        return { holdsFloat ? 32 : 24 };

    // 8-bit input is written as 16, and 32-bit integer input as 24, since 32 in a SampleFormat
    // means float.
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

    // Tested before the writer is tried, so that the message can name the --bits choices instead
    // of the general "cannot write" below.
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

    // Up to here the stream still belongs to the caller's pointer, so a failed attempt leaves it
    // with the caller. Only once a writer exists is the pointer released; without that, both would
    // delete the stream.
    if (writer == nullptr)
    {
        error = "cannot write " + describeSampleFormat (format.bits, format.isFloat()) + " "
                + audioFormat->getFormatName() + " at " + juce::String (sampleRate, 0) + " Hz";
        return nullptr;
    }

    stream.release(); // the writer owns it now
    return writer;
}

namespace
{
/** Data sizes at or above this are a streaming writer's stand-in for "unknown length" (0xFFFFFFFF,
    0x7FFFFFFF, sox's 0x7FFFF000), not a promise of that many bytes. */
constexpr juce::uint32 unknownLengthMarker = 0x7f000000u;

struct DataChunk
{
    juce::int64 start = 0;     // where the audio data begins in the file
    juce::uint32 declared = 0; // its size as the header gives it
};

/** Finds the "data" chunk of a RIFF WAVE file by walking its chunks. */
std::optional<DataChunk> findWavDataChunk (juce::InputStream& in)
{
    char id[4];
    if (in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return std::nullopt;
    // The overall size is read only to step over it; the walk relies on the chunk sizes and the
    // end of the file.
    in.readInt();
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return std::nullopt;

    while (!in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            return std::nullopt;
        // Unsigned, because a size of 0xFFFFFFFF read as a signed int would be -1 and fall below
        // unknownLengthMarker.
        const auto size = static_cast<juce::uint32> (in.readInt());
        if (std::memcmp (id, "data", 4) == 0)
            return DataChunk{ in.getPosition(), size };
        // Chunks are padded to an even length, so a size of 5 skips 6 bytes. In a plain 44-byte
        // header, "fmt " with size 16 has its body at 20; the skip leads to 36, where "data"
        // stands, and the audio starts at 44. The sum is 64-bit, so a huge size can't wrap round
        // and send the walk backwards.
        if (!in.setPosition (in.getPosition() + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

/** Finds the sound data ("SSND") of an AIFF or AIFF-C file by walking its big-endian chunks. */
std::optional<DataChunk> findAiffSoundData (juce::InputStream& in)
{
    char id[4];
    if (in.read (id, 4) != 4 || std::memcmp (id, "FORM", 4) != 0)
        return std::nullopt;
    in.readIntBigEndian();
    if (in.read (id, 4) != 4 || (std::memcmp (id, "AIFF", 4) != 0 && std::memcmp (id, "AIFC", 4) != 0))
        return std::nullopt;

    while (!in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            return std::nullopt;
        const auto size = static_cast<juce::uint32> (in.readIntBigEndian());
        if (std::memcmp (id, "SSND", 4) == 0)
        {
            // The chunk's size counts these two 4-byte fields and the offset bytes before the
            // first sample. Size 1008 with offset 8 therefore declares 992 bytes of audio. The
            // jmin stops an offset larger than the chunk from wrapping the unsigned result, and a
            // size under 8 gives 0.
            const auto offset = static_cast<juce::uint32> (in.readIntBigEndian());
            in.readIntBigEndian(); // block size
            return DataChunk{ in.getPosition() + offset, size >= 8 ? size - 8 - juce::jmin (offset, size - 8) : 0 };
        }
        if (!in.setPosition (in.getPosition() + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

/** What a file that no reader took holds, and what to do about it. */
juce::String describeUnreadable (const juce::File& file)
{
    juce::MemoryBlock head;
    if (auto in = file.createInputStream())
        in->readIntoMemoryBlock (head, 512);

    const auto* bytes = static_cast<const unsigned char*> (head.getData());
    const auto size = head.getSize();
    // The length is compared first, so a file shorter than the signature is never read past its
    // end.
    const auto startsWith = [&] (const char* magic, size_t offset = 0)
    {
        const auto length = std::strlen (magic);
        return size >= offset + length && std::memcmp (bytes + offset, magic, length) == 0;
    };
    const juce::String notOurs = "not a WAV, AIFF or FLAC file this tool can decode";
    const juce::String convert = "; convert it first, e.g. sox IN -b 24 OUT.wav";

    if (size == 0)
        return "it is empty, " + notOurs;
    if (startsWith ("RIFF") && startsWith ("WAVE", 8))
        return "it is a WAV file in a sample format or with a header this tool cannot read, " + notOurs + convert;
    if (startsWith ("FORM"))
        return "it is an AIFF file in a form this tool cannot read, " + notOurs + convert;
    if (startsWith ("fLaC"))
        return "it is a damaged or unusual FLAC file, " + notOurs + convert;
    if (startsWith ("OggS"))
        return "it is an Ogg file (Vorbis or Opus), " + notOurs + convert;
    // An MP3 without an ID3 tag starts with a frame header, whose first 11 bits are set: 0xff,
    // then for example 0xfb, where 0xfb & 0xe0 gives 0xe0.
    if (startsWith ("ID3") || (size >= 2 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0))
        return "it looks like an MP3 file, " + notOurs + convert;
    // The first four bytes of such a file are the size of its first box, so the type sits at
    // offset 4.
    if (startsWith ("ftyp", 4))
        return "it looks like an MP4 or M4A file, " + notOurs + convert;

    // Comes after the signatures, since several of them are printable themselves. Bytes from 0x80
    // up count as text so that UTF-8 passes; a zero byte or another control character rules it
    // out.
    const auto isText = std::all_of (bytes, bytes + size,
                                     [] (unsigned char c) { return c == '\n' || c == '\r' || c == '\t' || c >= 0x20; });
    if (isText)
        return "it holds text, " + notOurs;
    return notOurs;
}
} // namespace

AudioInput openAudioInput (const juce::File& file, const juce::String& name, juce::String& error)
{
    AudioInput input;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // By content: a WAV named .txt is still a WAV.
    input.reader.reset (formats.createReaderFor (file.createInputStream()));
    if (input.reader == nullptr)
    {
        error = "cannot read " + name + ": " + describeUnreadable (file);
        return input;
    }

    auto& reader = *input.reader;
    input.frames = reader.lengthInSamples;

    // Uncompressed formats: the frames present follow from where the audio starts and the
    // file's length, whatever the header says.
    const auto isWav = reader.getFormatName() == juce::WavAudioFormat().getFormatName();
    const auto isAiff = reader.getFormatName() == juce::AiffAudioFormat().getFormatName();
    if (isWav || isAiff)
    {
        // A stream of its own, so that walking the chunks doesn't move the position the reader
        // works from.
        juce::FileInputStream in (file);
        // Stereo at 24 bits gives 2 * 24 / 8 = 6 bytes. The check below keeps a result of 0 out of
        // the division.
        const auto bytesPerFrame =
            static_cast<juce::int64> (reader.numChannels) * static_cast<juce::int64> (reader.bitsPerSample) / 8;
        if (const auto chunk = isWav ? findWavDataChunk (in) : findAiffSoundData (in);
            chunk.has_value() && bytesPerFrame > 0)
        {
            // With 6 bytes a frame and audio from byte 44, a file of 6050 bytes holds 6006 / 6 =
            // 1001 frames; a partial last frame is dropped. Chunks after the audio are counted
            // too, so the result may be too high, which is why it only ever lowers the header's
            // count.
            const auto present = juce::jmax<juce::int64> (0, in.getTotalLength() - chunk->start) / bytesPerFrame;
            if (present < input.frames)
            {
                // A streamed file never promised a length, so its count is lowered without a
                // warning. The message needs the header's count, so input.frames is replaced only
                // afterwards.
                if (chunk->declared < unknownLengthMarker)
                    input.warning = name + ": the header promises " + juce::String (input.frames)
                                    + " frames but the file holds " + juce::String (present)
                                    + " (cut off?); rendering the " + juce::String (present) + " present";
                input.frames = present;
            }
        }
    }
    return input;
}
