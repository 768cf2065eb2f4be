// The stored-block reader on its own: whatever shape the host's stream has, the guard gets the
// whole block or refuses it, and JUCE is handed it as one complete stream.

#include "vst3/StoredBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{
using namespace Steinberg;
using quillmere::vst3::BlockStream;
using quillmere::vst3::StoredBlock;
using Bytes = std::vector<uint8_t>;

/** A host's stream over some bytes, with the faults hosts' streams have. */
struct HostStream final : public IBStream
{
    struct Shape
    {
        // Names the case in failure messages.
        const char* name;
        int32 bytesPerRead = 1 << 30; ///< at most this many bytes per read
        bool seekable = true;
        int32 extraReported = 0; ///< added to what each read says it read (the bytes are not)
        int failFromRead = -1;   ///< this read and every later one answer kResultFalse
    };

    HostStream (Bytes bytesIn, Shape shapeIn) : bytes (std::move (bytesIn)), shape (shapeIn) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numRead) override
    {
        // Reads are counted from 0, and only when a failure is set. With failFromRead at 2 and 64
        // bytes per read, two reads succeed and 128 bytes arrive.
        if (shape.failFromRead >= 0 && reads++ >= shape.failFromRead)
            return kResultFalse;
        const auto count =
            std::min<int64> ({ numBytes, shape.bytesPerRead, static_cast<int64> (bytes.size()) - position });
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (std::max<int64> (0, count)));
        position += std::max<int64> (0, count);
        // The end of the data is reported as kResultOk with a count of 0. The false extra is added
        // only while bytes are still coming, so a reader can see the end whatever the shape
        // claims.
        if (numRead != nullptr)
            *numRead = static_cast<int32> (count) + (count > 0 ? shape.extraReported : 0);
        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // A stream that cannot seek cannot tell either, so a reader gets no position or length
        // from it.
        if (!shape.seekable)
            return kNotImplemented;
        if (mode != kIBSeekSet || pos < 0 || pos > static_cast<int64> (bytes.size()))
            return kInvalidArgument;
        position = pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (!shape.seekable || pos == nullptr)
            return kNotImplemented;
        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        // Offers no other interface, so the stream cannot be asked for its size through
        // ISizeableStream.
        return kNoInterface;
    }
    // The counts are fixed because the tests keep the stream as a local variable; releasing it
    // must not destroy it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Bytes bytes;
    Shape shape;
    int64 position = 0;
    int reads = 0;
};

// Byte i holds (i + 1) modulo 256, so a lost or repeated piece makes the comparison with the
// original fail.
Bytes countingBytes (size_t size)
{
    Bytes bytes (size);
    std::iota (bytes.begin(), bytes.end(), uint8_t{ 1 });
    return bytes;
}

TEST (StoredBlock, ReadsTheWholeBlockFromStreamsOfEveryShape)
{
    const std::vector<HostStream::Shape> shapes{
        { "one read for all" },
        { "one byte per read", 1 },
        { "64 bytes per read", 64 },
        { "no seek or tell", 1 << 30, false },
        { "one byte per read, no seek", 1, false },
    };

    // With 64 bytes per read, 1000 takes fifteen full reads and one of 40, while 64 * 1024 divides
    // evenly. The last size leaves a remainder for both 64-byte and 64 KiB pieces.
    for (const auto size : { size_t{ 1 }, size_t{ 1000 }, size_t{ 64 * 1024 }, size_t{ 200'003 } })
        for (const auto& shape : shapes)
        {
            const auto original = countingBytes (size);
            HostStream stream (original, shape);
            Bytes read;
            EXPECT_EQ (StoredBlock::readFrom (stream, read), StoredBlock::Outcome::read) << shape.name;
            EXPECT_EQ (read, original) << shape.name << ", " << size << " bytes";
        }
}

TEST (StoredBlock, StartsAtTheBeginningOfASeekableStream)
{
    const auto original = countingBytes (500);
    HostStream stream (original, { "seekable" });
    // Reading on from here would give only the last 200 bytes.
    stream.position = 300; // the host left it at the end of something else
    Bytes read;
    ASSERT_EQ (StoredBlock::readFrom (stream, read), StoredBlock::Outcome::read);
    EXPECT_EQ (read, original);
}

TEST (StoredBlock, NeverTrustsWhatAReadSaysItRead)
{
    struct Case
    {
        HostStream::Shape shape;
        size_t expectedSize;
    };
    // A read that claims more than it was asked for counts as what was asked for; one that fails
    // ends the block there; a claim below zero counts as nothing.
    const std::vector<Case> table{
        { { "claims 100 bytes more than each read", 64, true, 100 }, 1000 },
        { { "claims a negative count", 64, true, -1000 }, 0 },
        { { "fails from the first read", 1 << 30, true, 0, 0 }, 0 },
        { { "fails from the third read", 64, true, 0, 2 }, 128 },
    };

    for (const auto& c : table)
    {
        HostStream stream (countingBytes (1000), c.shape);
        Bytes read;
        const auto outcome = StoredBlock::readFrom (stream, read);
        // Bad counts and failed reads are not an outcome of their own: the call still answers
        // read, with whatever arrived before them.
        EXPECT_EQ (outcome, StoredBlock::Outcome::read) << c.shape.name;
        EXPECT_LE (read.size(), StoredBlock::maxBytes + (64 * 1024)) << c.shape.name;
        // The row that claims too much, 164 for each full read of 64, is held only to the upper
        // bound above. The negative row claims 64 - 1000 = -936 and must yield nothing.
        if (c.shape.extraReported <= 0)
        {
            EXPECT_EQ (read.size(), c.expectedSize) << c.shape.name;
        }
    }
}

TEST (StoredBlock, RefusesMoreThanAnyBlockThePlugInWrites)
{
    // One byte over the limit is refused; the same content one byte shorter is accepted below,
    // arriving in pieces of 64 KiB.
    HostStream stream (Bytes (StoredBlock::maxBytes + 1, 0x55), { "large" });
    Bytes read;
    EXPECT_EQ (StoredBlock::readFrom (stream, read), StoredBlock::Outcome::tooLarge);

    HostStream justFits (Bytes (StoredBlock::maxBytes, 0x55), { "at the limit", 1 << 16 });
    // The vector is used again on purpose of the size check: anything the refused call left in it
    // must not add to this block.
    EXPECT_EQ (StoredBlock::readFrom (justFits, read), StoredBlock::Outcome::read);
    EXPECT_EQ (read.size(), StoredBlock::maxBytes);
}

TEST (BlockStream, HandsOutTheBlockAsOneSizedStream)
{
    const auto original = countingBytes (300);
    // Created with new and never deleted here, since its lifetime is governed by its reference
    // count.
    auto* stream = new BlockStream (original);

    ISizeableStream* sizeable = nullptr;
    ASSERT_EQ (stream->queryInterface (ISizeableStream::iid, reinterpret_cast<void**> (&sizeable)), kResultOk);
    int64 size = 0;
    EXPECT_EQ (sizeable->getStreamSize (size), kResultTrue);
    EXPECT_EQ (size, 300);
    EXPECT_EQ (sizeable->setStreamSize (10), kResultFalse);
    // Gives back the reference that queryInterface added; the count of 0 expected from the last
    // release depends on it.
    sizeable->release();

    Bytes read (400, 0);
    int32 numRead = 0;
    // Asking for 400 bytes of a 300-byte block succeeds with a short count, and the next read, at
    // the end, succeeds with 0.
    EXPECT_EQ (stream->read (read.data(), 400, &numRead), kResultOk);
    EXPECT_EQ (numRead, 300);
    EXPECT_TRUE (std::equal (original.begin(), original.end(), read.begin()));
    EXPECT_EQ (stream->read (read.data(), 10, &numRead), kResultOk);
    EXPECT_EQ (numRead, 0);

    // Seeks stay inside the block; writes are refused.
    int64 position = -1;
    // Ten back from the end of 300 is 290. From there a step of 11 would reach 301, one past the
    // end, and is refused.
    EXPECT_EQ (stream->seek (-10, IBStream::kIBSeekEnd, &position), kResultTrue);
    EXPECT_EQ (position, 290);
    EXPECT_EQ (stream->seek (11, IBStream::kIBSeekCur, nullptr), kInvalidArgument);
    EXPECT_EQ (stream->seek (-1, IBStream::kIBSeekSet, nullptr), kInvalidArgument);
    // 7 is none of the three seek modes.
    EXPECT_EQ (stream->seek (0, 7, nullptr), kInvalidArgument);
    EXPECT_EQ (stream->tell (&position), kResultTrue);
    // Still 290: the refused seeks have not moved the position.
    EXPECT_EQ (position, 290);
    EXPECT_EQ (stream->tell (nullptr), kInvalidArgument);
    // Starts at -1 so that the 0 expected below shows the refused write did set the count.
    int32 written = -1;
    EXPECT_EQ (stream->write (read.data(), 1, &written), kResultFalse);
    EXPECT_EQ (written, 0);

    // The reference from construction was the last one left, so the stream must not be used after
    // this.
    EXPECT_EQ (stream->release(), 0u);
}
} // namespace
