#pragma once

// How the component guard takes a stored block from the host before JUCE's client sees it.
//
// JUCE's client reads an ISizeableStream with repeated reads that all land at the start of its
// buffer, so a stream that hands out a few bytes per read (or reports a wrong size) would restore
// nothing while the call answers kResultOk. The guard reads the whole stream itself
// (StoredBlock::readFrom), screens the trailer (TrailerScreen.h), and hands JUCE the block as one
// complete in-memory stream (BlockStream).

#include "vst3/Com.h"

#include <cstdint>
#include <vector>

namespace quillmere::vst3
{
/** The bytes of a stored block as the host's stream holds them. */
struct StoredBlock
{
    /** More than this is no block the plug-in ever wrote (its text alone is capped at 4 MiB). */
    static constexpr size_t maxBytes = size_t{ 16 } << 20;

    enum class Outcome
    {
        read,    ///< bytes holds the whole stream
        tooLarge ///< the stream holds more than maxBytes
    };

    /** Reads the host's stream from its start to its real end: read after read until one hands
        out nothing, whatever the stream says about its size or how little each read gives, and
        whether or not it can seek. */
    static Outcome readFrom (Steinberg::IBStream& stream, std::vector<uint8_t>& bytes);
};

//==============================================================================
/** A complete stored block as one in-memory stream, the way JUCE's client reads a block best:
    its size known, all of it handed out by one read. The bytes stay the caller's. */
class BlockStream final : public RefCounted<Steinberg::IBStream, Steinberg::ISizeableStream>
{
public:
    explicit BlockStream (const std::vector<uint8_t>& bytesIn) : bytes (bytesIn) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

private:
    const std::vector<uint8_t>& bytes;
    int64_t position = 0;
};
} // namespace quillmere::vst3
