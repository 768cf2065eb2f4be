/*
 * Copies a host's stream into memory chunk by chunk, and serves a block already in memory as a
 * read-only, seekable stream. Copying ends at the first read that yields nothing, or once the size
 * passes the cap. The serving side only refers to the caller's vector, which must outlive it
 * unchanged; its reads and seeks share one position, kept between 0 and the vector's size.
 */
#include "vst3/StoredBlock.h"

#include <cstring>

namespace quillmere::vst3
{
StoredBlock::Outcome StoredBlock::readFrom (Steinberg::IBStream& stream, std::vector<uint8_t>& bytes)
{
    bytes.clear();

    // A stream that cannot seek is read from where it stands: the start, for a stream a host
    // has just made for the block.
    stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);

    constexpr Steinberg::int32 chunk = 64 * 1024;

    for (;;)
    {
        const auto before = bytes.size();
        bytes.resize (before + chunk);

        Steinberg::int32 numRead = 0;
        const auto result = stream.read (bytes.data() + before, chunk, &numRead);
        // The reported count is clamped to the chunk offered, so a wrong one cannot misplace the
        // next read. A failed read counts as 0 and ends the loop like the end of the stream.
        numRead = result == Steinberg::kResultOk ? juce::jlimit (0, chunk, numRead) : 0;
        bytes.resize (before + static_cast<size_t> (numRead));

        if (numRead == 0)
            return Outcome::read;

        // Tested after each chunk, so bytes can exceed the cap by at most one chunk; exactly
        // maxBytes still passes.
        if (bytes.size() > maxBytes)
            return Outcome::tooLarge;
    }
}

//==============================================================================
Steinberg::tresult PLUGIN_API BlockStream::queryInterface (const Steinberg::TUID queried, void** obj)
{
    return answerQuery (queried, obj,
                        { entryFor<Steinberg::FUnknown, Steinberg::IBStream> (this),
                          entryFor<Steinberg::IBStream> (this), entryFor<Steinberg::ISizeableStream> (this) });
}

Steinberg::tresult PLUGIN_API BlockStream::read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numRead)
{
    const auto available = static_cast<int64_t> (bytes.size()) - position;
    // With 10 bytes, position 8 and 5 requested, count is 2; a negative request gives 0.
    const auto count = static_cast<Steinberg::int32> (juce::jlimit (int64_t{ 0 }, available, int64_t{ numBytes }));
    if (count > 0 && buffer != nullptr)
    {
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
    }
    if (numRead != nullptr)
        *numRead = buffer != nullptr ? count : 0;
    return buffer != nullptr || numBytes <= 0 ? Steinberg::kResultOk : Steinberg::kInvalidArgument;
}

Steinberg::tresult PLUGIN_API BlockStream::write (void*, Steinberg::int32, Steinberg::int32* numWritten)
{
    if (numWritten != nullptr)
        *numWritten = 0;
    return Steinberg::kResultFalse;
}

Steinberg::tresult PLUGIN_API BlockStream::seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result)
{
    const auto size = static_cast<int64_t> (bytes.size());
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : mode == kIBSeekEnd ? size : -1;
    // Bounding pos by the size first keeps base + pos from overflowing. An unknown mode arrives
    // here as -1 and is refused, with position unchanged; landing exactly on the end is allowed.
    if (base < 0 || pos < -size || pos > size || base + pos < 0 || base + pos > size)
        return Steinberg::kInvalidArgument;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API BlockStream::tell (Steinberg::int64* pos)
{
    if (pos == nullptr)
        return Steinberg::kInvalidArgument;
    *pos = position;
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API BlockStream::getStreamSize (Steinberg::int64& size)
{
    size = static_cast<Steinberg::int64> (bytes.size());
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API BlockStream::setStreamSize (Steinberg::int64) { return Steinberg::kResultFalse; }
} // namespace quillmere::vst3
