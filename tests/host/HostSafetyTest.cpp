// Careless and hostile hosts, through the built bundle: every case here once crashed, hung or
// fooled a host. Each runs in a child process that loads the bundle itself, so a crash, an
// escaped exception or a hang is that case failing, not the end of the suite.

#include "Vst3Host.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace testhost;
using namespace Steinberg;

namespace Steinberg
{
// The SDK header only declares this interface's iid. The macro defines it, and the queries for
// content scaling further down would not link without one definition in the program.
DEF_CLASS_IID (IPlugViewContentScaleSupport)
} // namespace Steinberg

namespace
{
using Bytes = std::vector<uint8_t>;

// Parameter changes and controller calls address a control by these numeric ids, while the stored
// XML names the controls by text, such as compMix and input. A test that writes one form and reads
// the other relies on both meaning the same control.
constexpr Vst::ParamID inputId = 100358090, mixId = 950464717, bypassId = 1652125811;

//==============================================================================
/** Runs body in a forked child and returns what went wrong there: the text body returned, or
    the signal that ended it, or "hung" when it did not finish within the time given. Empty when
    the child finished cleanly. */
std::string inChild (const std::function<std::string()>& body, int timeoutSeconds = 120)
{
    // fds[0] is the reading end and fds[1] the writing end. The pipe has to exist before the fork
    // so that both processes inherit it.
    int fds[2];
    if (pipe (fds) != 0)
        return "pipe failed";

    // The child gets a copy of the whole process, so whatever body captured by reference is
    // readable there, but its changes do not reach the parent. What comes back is the text in the
    // pipe and the exit status, nothing else.
    const auto child = fork();
    if (child < 0)
        return "fork failed";

    if (child == 0)
    {
        // The child only writes, so it drops its copy of the reading end.
        close (fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A plug-in whose memory grows without bound ends the child here, not the machine.
        const rlimit memory{ rlim_t{ 4 } << 30, rlim_t{ 4 } << 30 };
        // The limit is 4 << 30 bytes, which is 4 GiB of address space, for both the soft and the
        // hard limit. Allocations beyond it fail inside the child, where a std::bad_alloc is
        // reported like other exceptions. Sanitizers reserve far more address space than that for
        // themselves, so the limit is compiled out for them.
        setrlimit (RLIMIT_AS, &memory);
#endif
        std::string failure;
        // An exception must not leave this block: it would unwind into the child's copy of the
        // test runner, which would then carry on with the suite in a second process.
        try
        {
            failure = body();
        }
        catch (const std::exception& e)
        {
            failure = std::string ("exception escaped: ") + e.what();
        }
        catch (...)
        {
            // Reached for thrown objects that do not derive from std::exception, which carry no
            // text to pass on.
            failure = "exception escaped";
        }
        // An empty failure writes nothing, so the parent just sees the end of the pipe. The
        // negation and the cast discard the result of write, which some C libraries mark as one
        // that must be used.
        if (!failure.empty())
            (void) !write (fds[1], failure.data(), failure.size());
        close (fds[1]);
        // _exit skips the exit handlers, static destructors and stdio flushing that the child
        // copied from the parent; with exit they would run a second time here. The status repeats
        // whether there was text: 0 for none, 1 for some.
        _exit (failure.empty() ? 0 : 1);
    }

    // A pipe reports its end only once the last writing end is closed. If the parent kept this one
    // open, read would wait for ever after the child had finished, and each case would end as
    // hung.
    close (fds[1]);
    std::string report;
    // The steady clock is used so that a change of the system time neither cuts the wait short nor
    // stretches it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    auto hung = false;

    for (;;)
    {
        // The time left is worked out afresh in each round against one fixed deadline, so a child
        // that keeps sending small pieces of text does not win more time. With 60 s given and 12.5
        // s gone, poll waits for at most 47,500 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            // The child is only marked here; it is killed after the loop, before the parent waits
            // for it.
            hung = true;
            break;
        }
        pollfd reader{ fds[0], POLLIN, 0 };
        // Zero means that the time ran out and a negative value that the wait failed, for instance
        // because a signal interrupted it. Both go back to the deadline test at the top, which
        // decides whether to stop.
        if (poll (&reader, 1, static_cast<int> (left.count())) <= 0)
            continue;
        char buffer[512];
        const auto n = read (fds[0], buffer, sizeof (buffer));
        // Zero is the end of the pipe. The system closes the child's writing end when it dies, so
        // a crash ends this loop at once instead of using up the timeout.
        if (n <= 0)
            break;
        // A long report arrives in pieces of at most 512 bytes and is joined here: 1,300 bytes
        // need at least three reads, for example 512, 512 and 276.
        report.append (buffer, static_cast<size_t> (n));
    }
    close (fds[0]);

    // This must come before waitpid, which would otherwise block for ever on a child that does not
    // end by itself.
    if (hung)
        kill (child, SIGKILL);

    int status = 0;
    // Waiting fills in status and also removes the ended child from the process table; without it
    // each case would leave a zombie behind.
    waitpid (child, &status, 0);

    // Tested before the signal, because a hung child has just been ended with SIGKILL and would
    // otherwise be reported as crashed with signal 9.
    if (hung)
        return "hung (no answer within " + std::to_string (timeoutSeconds) + " s)";
    // A child can send its report and then still crash, for example while the process is ending,
    // so any text already received is added to the signal number.
    if (WIFSIGNALED (status))
        return "crashed with signal " + std::to_string (WTERMSIG (status)) + (report.empty() ? "" : ": " + report);
    // The report is preferred because it names the failed checks. The bare status is left for a
    // child that ended with an error without writing, as when a library calls exit itself.
    if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return report.empty() ? "exited with status " + std::to_string (WEXITSTATUS (status)) : report;
    return {};
}

/** Collects the failures of one child's checks as text. */
struct Checks
{
    // Empty means that no check has failed so far. The test bodies return this text as their
    // result, so it travels through the pipe and is compared with an empty string in the parent.
    std::string failures;

    // A failed check adds its text and lets the body go on, so one run can report several
    // failures, such as "index -1; index 4; ". Code that cannot go on after a failure has to test
    // for that itself.
    void expect (bool condition, const std::string& what)
    {
        if (!condition)
            failures += what + "; ";
    }
};

//==============================================================================
/** A valid stored block: input at 12 dB, mix 0.25, then the client's trailer with Bypass off. */
Bytes storedBlock (Instance& plugin)
{
    // The changes carry normalised values from 0 to 1. The input is sent as 12.0 / 30.0 = 0.4,
    // which the plug-in stores as 12 dB; the mix is sent as 0.25 and stored as the same number.
    ParameterChanges changes;
    changes.add (inputId, 0, 12.0 / 30.0);
    changes.add (mixId, 0, 0.25);
    std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.0f));
    // The changes travel with a block of 32 silent samples, so the state has to be read after this
    // call for the block to hold them.
    plugin.process (audio, &changes);
    return plugin.getState();
}

// Writes the number as one byte giving how many bytes follow, then those bytes with the lowest
// first. 300 is 0x12c and becomes 02 2c 01; 0x7fffffff becomes 04 ff ff ff 7f.
void appendCompressedInt (std::string& out, uint32_t value)
{
    if (value == 0)
    {
        // Zero is a single byte: a count of zero with no digits after it.
        out += '\0';
        return;
    }
    std::string digits;
    // Each round takes the lowest eight bits, so the digits come out lowest byte first and no
    // leading zero bytes are written. 100000, which is 0x186a0, gives a0 86 01.
    for (auto v = value; v != 0; v >>= 8)
        digits += static_cast<char> (v & 0xff);
    out += static_cast<char> (digits.size());
    out += digits;
}

/** The processor part of a block (everything before the client's trailer). */
Bytes processorPart (const Bytes& stored)
{
    // The trailer is read from the back of the block: 15 bytes of magic, before them an 8-byte
    // length, before that the tree, and before the tree 8 more bytes. The block must end in a
    // sound trailer, because the sizes are subtracted as unsigned numbers without a check.
    const std::string magic = "JUCEPrivateData";
    uint64_t treeSize = 0;
    const auto lengthAt = stored.size() - magic.size() - 8;
    // The length is stored lowest byte first, so byte i is shifted up by 8 * i bits.
    for (size_t i = 0; i < 8; ++i)
        treeSize |= static_cast<uint64_t> (stored[lengthAt + i]) << (8 * i);
    // With a block of 300 bytes and a tree of 40, the length field starts at 300 - 15 - 8 = 277
    // and the processor part ends at 277 - 40 - 8 = 229. The last 8 are the zero bytes that stand
    // in front of the tree.
    return { stored.begin(), stored.begin() + static_cast<long> (lengthAt - treeSize - 8) };
}

/** A block of the processor's XML, framed as the processor stores it (magic, length, text, a
    terminating zero), followed by the trailer of a block the plug-in stored. */
Bytes withProcessorXml (const std::string& xml, const Bytes& stored)
{
    Bytes block{ 0x56, 0x43, 0x32, 0x21 };
    // The length takes four bytes, lowest first, and counts the text without its terminating zero:
    // 300 characters give 2c 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back (static_cast<uint8_t> ((xml.size() >> shift) & 0xff));
    block.insert (block.end(), xml.begin(), xml.end());
    block.push_back (0);
    // The trailer is copied byte for byte from where the stored block's processor part ends,
    // including the 8 zero bytes in front of its tree. Its length field covers only the tree, so
    // it still holds when the XML before it has another size.
    block.insert (block.end(), stored.begin() + static_cast<long> (processorPart (stored).size()), stored.end());
    return block;
}

/** The block with its trailer's length field naming far more bytes than the block has. */
Bytes withOverlongTrailer (Bytes block)
{
    // The length field ends just before the magic and its highest byte comes last, so that byte
    // stands at size - 15 - 1. In a block of 300 bytes the field covers positions 277 to 284, and
    // position 284 is the one raised.
    const auto magicSize = std::string ("JUCEPrivateData").size();
    // A block too short to hold a length field and the magic is returned as it came.
    if (block.size() >= magicSize + 8)
        block.at (block.size() - magicSize - 1) = 0x7f; // the length's top byte
    return block;
}

/** A block of the processor part and a trailer around the tree bytes given. */
Bytes withTrailerTree (const Bytes& processor, const std::string& tree)
{
    // The counterpart of processorPart: cutting the result of this function there gives the
    // processor bytes back, whatever the tree holds, because the length written here is the tree's
    // true size.
    Bytes block = processor;
    // These 8 zero bytes belong to the trailer but are not counted in its length, which is why
    // processorPart takes off 8 more than the tree's size.
    block.insert (block.end(), 8, 0);
    block.insert (block.end(), tree.begin(), tree.end());
    for (int shift = 0; shift < 64; shift += 8)
        block.push_back (static_cast<uint8_t> ((tree.size() >> shift) & 0xff));
    const std::string magic = "JUCEPrivateData";
    block.insert (block.end(), magic.begin(), magic.end());
    return block;
}

// Names inside a tree end with a zero byte. It is added by hand because a std::string made from a
// literal stops before the literal's own terminator.
const std::string treeType = std::string ("JUCEPrivateData") + '\0';
const std::string bypassName = std::string ("Bypass") + '\0';
// The two empty counts are built with a length of 1, since a string made from a literal holding
// just a zero byte would come out empty. oneItem is the number 1 in the form appendCompressedInt
// writes: one byte follows, and its value is 1. It serves as a property count, a child count, a
// value size and an element count.
const std::string noProperties (1, '\0'), noChildren (1, '\0'), oneItem = "\x01\x01";

/** A trailer tree whose children nest depth levels deep. */
std::string nestedChildren (int depth)
{
    // A tree is written as its type name, the number of properties, the properties, the number of
    // children and then the children. Each level here says it has one child and leaves the next
    // level to supply it.
    std::string tree = treeType + noProperties + oneItem;
    // A level costs only 5 bytes: the name with its zero, no properties, and one child. 40,000
    // levels therefore make a tree of about 200 KB, so what is tested is the depth and not the
    // size.
    for (int i = 0; i < depth; ++i)
        tree += std::string ("c") + '\0' + noProperties + oneItem;
    // The innermost child says it has no children, which closes the whole nest, so the tree is
    // well formed at any depth. That is why the case of 40 levels can be expected to restore.
    return tree + "c" + '\0' + noProperties + noChildren;
}

/** A trailer tree whose Bypass holds an array of arrays, depth levels deep, around a true. */
std::string nestedBypassArrays (int depth)
{
    // The root has one property, Bypass. Its value is written as a size, a marker byte and then
    // the contents, and each level of the loop replaces the contents with another array.
    std::string tree = treeType + oneItem + bypassName;
    for (int i = 0; i < depth; ++i)
        tree += oneItem + "\x07" + oneItem; // a value of one byte's size: an array of one element
    // The innermost value is one byte long, its marker meaning true, and the root then says it has
    // no children. The tree is complete, so only its depth can be the reason to refuse it.
    return tree + oneItem + "\x02" + noChildren;
}

/** A trailer tree whose Bypass is a value of the marker given that declares count items or
    bytes, followed by only a few bytes. */
std::string bypassDeclaring (char marker, uint32_t count)
{
    // The large number goes to a different place for each kind of value: an array declares a
    // number of elements after its marker, other values declare their size in bytes before it.
    std::string tree = treeType + oneItem + bypassName;
    if (marker == '\x07')
    {
        // The value's own size is 1, for the marker alone, so the array looks tiny until its
        // element count is read.
        tree += oneItem + "\x07";
        appendCompressedInt (tree, count);
    }
    else
    {
        // The declared size includes the marker. A string declared as 100,000 bytes is followed
        // here by its marker and 200 bytes, so the end of the tree comes long before the declared
        // end.
        appendCompressedInt (tree, count);
        tree += marker;
    }
    // The extra bytes give a reader something to consume after the declaration, so a reader that
    // trusts the count gets going before it runs out.
    return tree + std::string (200, '\x01');
}

std::string declaringProperties (uint32_t count)
{
    // Only the root's name and the count are written: with 0x7fffffff that is 16 + 5 = 21 bytes
    // for more than two thousand million declared properties.
    std::string tree = treeType;
    appendCompressedInt (tree, count);
    return tree;
}

/** A sound trailer a little richer than the client writes: Bypass on, a nested child. */
std::string soundTree()
{
    std::string tree = treeType + oneItem + bypassName + oneItem + "\x02" + oneItem;
    // The child's property is a string value of declared size 6: one byte for the marker, four for
    // the letters and one for the terminating zero. The sizes here have to be exact, since this
    // tree must be accepted.
    tree += std::string ("child") + '\0' + oneItem + "name" + '\0' + "\x01\x06" + "\x05" + "text" + '\0' + noChildren;
    return tree;
}

//==============================================================================
/** An IBStream over bytes that behaves as some hosts' streams do: at most maxPerRead bytes per
    read, optionally an ISizeableStream that reports reportedSize, optionally a seek to the end
    (or any seek) that answers kNotImplemented. */
class HostStream : public IBStream, public ISizeableStream
{
public:
    // A negative reportedSizeIn makes queryInterface hide ISizeableStream. The two flags separate
    // a stream that refuses only the seek to the end from one that refuses seek and tell
    // altogether.
    HostStream (Bytes bytesIn, int32 maxPerReadIn, int64 reportedSizeIn, bool seeksToEndIn, bool seeksIn) :
        bytes (std::move (bytesIn)), maxPerRead (maxPerReadIn), reportedSize (reportedSizeIn),
        seeksToEnd (seeksToEndIn), seeks (seeksIn)
    {
    }
    virtual ~HostStream() = default;

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numRead) override
    {
        // The count is the smallest of what was asked for, the limit per read and what is left,
        // and not below zero. Asked for 1,000 with a limit of 64 and 30 bytes left, it gives 30.
        const auto count = static_cast<int32> (std::max<int64> (
            0, std::min<int64> ({ numBytes, maxPerRead, static_cast<int64> (bytes.size()) - position })));
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numRead != nullptr)
            *numRead = count;
        // A short read and a read at the end both answer kResultOk, so a caller learns only from
        // numRead that it got fewer bytes than it asked for, or none.
        return kResultOk;
    }
    tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // A refused seek leaves both the position and the caller's result untouched.
        if (!seeks || (mode == kIBSeekEnd && !seeksToEnd))
            return kNotImplemented;
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
        // The position is kept between 0 and the number of bytes, which read relies on when it
        // works out what is left. In a stream of 300 bytes, a seek of -400 from the end lands at 0
        // and still reports success.
        position = std::clamp<int64> (base + pos, 0, static_cast<int64> (bytes.size()));
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (!seeks)
            return kNotImplemented;
        *pos = position;
        return kResultTrue;
    }
    // The answer is the figure the test gave, which need not be the true size. A reader that
    // stopped at it would lose half of the block in the case of the halved size.
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = reportedSize;
        return kResultTrue;
    }
    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

    // FUnknown is answered through IBStream, because the class has two bases that each lead to
    // FUnknown and the answer must be one fixed pointer. No reference is added, as nothing is
    // counted here.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        // A plug-in that asks a stream without a size gets the usual refusal and has to find the
        // end another way.
        if (reportedSize >= 0 && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
        {
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The tests keep the stream as a local variable, so the count is a constant and release must
    // not delete anything. The plug-in may use the stream only during the call it was handed to.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Bytes bytes;
    int32 maxPerRead;
    int64 reportedSize;
    bool seeksToEnd, seeks;
    int64 position = 0;
};

/** A message with one integer attribute, as a host or another plug-in could send. */
class IntMessage : public Vst::IMessage, public Vst::IAttributeList
{
public:
    // The name is kept as a bare pointer, so the text has to outlive the message; the test passes
    // a string literal. The object is its own attribute list, which getAttributes hands out
    // without counting a reference.
    IntMessage (const char* nameIn, int64 valueIn) : name (nameIn), value (valueIn) {}
    virtual ~IntMessage() = default;

    FIDString PLUGIN_API getMessageID() override { return "test"; }
    void PLUGIN_API setMessageID (FIDString) override {}
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return this; }

    tresult PLUGIN_API setInt (AttrID, int64) override { return kResultFalse; }
    // Only an exact match of the attribute's name is answered. For any other name the caller's
    // result stays as it was.
    tresult PLUGIN_API getInt (AttrID id, int64& result) override
    {
        if (std::strcmp (id, name) != 0)
            return kResultFalse;
        result = value;
        return kResultTrue;
    }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IMessage::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<Vst::IMessage*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (iid, Vst::IAttributeList::iid))
        {
            *obj = static_cast<Vst::IAttributeList*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    const char* name;
    int64 value;
};

/** A host's window frame that resizes the view at once when asked, as hosts do. */
class ResizingFrame : public IPlugFrame
{
public:
    virtual ~ResizingFrame() = default;

    // onSize is called before resizeView returns, so the plug-in is entered again while it is
    // still inside its own request. A missing view or size is refused without a call.
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, IPlugFrame::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

/** The object's identity: what it answers for FUnknown. */
FUnknown* identityOf (FUnknown* object)
{
    // Pointers to different interfaces of one object may differ in value, because each points at
    // its own base. COM-style rules demand one fixed answer for FUnknown, so that is the pointer
    // to compare.
    FUnknown* identity = nullptr;
    if (object->queryInterface (FUnknown::iid, reinterpret_cast<void**> (&identity)) != kResultOk)
        return nullptr;
    // The reference is given back at once, so the result is only good for comparing. The caller
    // must hold the object by another reference, and the object passed in must not be null.
    identity->release();
    return identity;
}

// The search covers the raw bytes of the whole block, the processor's XML and the binary trailer
// alike, so a match anywhere counts.
bool containsText (const Bytes& bytes, const std::string& text)
{
    return std::search (bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

std::vector<Vst::TChar> utf16 (const std::string& text)
{
    // Each char becomes one code unit, which is right for plain ASCII text and no further. The
    // terminating zero is added because the plug-in gets a pointer without a length.
    std::vector<Vst::TChar> result (text.begin(), text.end());
    result.push_back (0);
    return result;
}

//==============================================================================
struct TrailerCase
{
    const char* name;
    // The tree is a function and not a value so that it is built inside the child, where a failure
    // while building it is reported as that case's failure.
    std::function<std::string()> tree;
    bool accepted;
};

// The fixture holds no state and only gives the tests a common name. Each test sets up its own
// module and instances in the child.
class HostSafety : public ::testing::Test
{
};

// Damaged or oversized trailers: refused, the current state kept, and no crash, hang, runaway
// memory or escaped exception on the way. A sound trailer still restores.
TEST_F (HostSafety, StoredBlockTrailersAreScreenedBeforeTheyAreRead)
{
    // Six of the trees must be refused and two accepted. The pair at 40,000 and 40 levels shows
    // that nesting as such is allowed and only the excessive depth is not.
    const TrailerCase cases[]{
        { "children nested 40,000 deep", [] { return nestedChildren (40000); }, false },
        { "Bypass arrays nested 40,000 deep", [] { return nestedBypassArrays (40000); }, false },
        { "Bypass array declaring 2^31-1 elements", [] { return bypassDeclaring ('\x07', 0x7fffffff); }, false },
        { "2^31-1 properties declared", [] { return declaringProperties (0x7fffffff); }, false },
        { "binary value declaring 2 GiB", [] { return bypassDeclaring ('\x08', 0x7fffffff); }, false },
        { "string value longer than the tree", [] { return bypassDeclaring ('\x05', 100000); }, false },
        { "children nested 40 deep", [] { return nestedChildren (40); }, true },
        { "sound tree with Bypass on and a child", soundTree, true },
    };

    for (const auto& c : cases)
    {
        const auto failure = inChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                // This instance has its input and mix changed before it is saved, while the one
                // that restores is new. The two states can therefore be told apart afterwards.
                const auto before = storedBlock (plugin);
                const auto block = withTrailerTree (processorPart (before), c.tree());
                Instance fresh (module);
                const auto untouched = fresh.getState();

                Checks checks;
                const auto result = fresh.setState (block);
                if (c.accepted)
                {
                    checks.expect (result == kResultOk, "sound block refused");
                    // Only the processor parts are compared, since the tree put into this block is
                    // not the one the plug-in wrote itself.
                    checks.expect (processorPart (fresh.getState()) == processorPart (before), "state not restored");
                }
                else
                {
                    checks.expect (result == kResultFalse, "damaged block not refused");
                    // The processor part of the damaged block is intact and holds the first
                    // instance's settings. If it were applied before the trailer was judged, the
                    // change would show up in this comparison.
                    checks.expect (fresh.getState() == untouched, "state changed by a refused block");
                }
                return checks.failures;
            },
            60);
        EXPECT_EQ (failure, "") << c.name;
    }
}

// Every interface the component and the controller answer leads back to the same object, and
// the damaged-block guard holds through each of them.
TEST_F (HostSafety, EveryInterfaceOfComponentAndControllerIsTheSameObject)
{
    const auto failure = inChild (
        []
        {
            Module module (bundlePath());
            Instance plugin (module);
            Checks checks;

            const auto component = identityOf (plugin.component.get());
            checks.expect (identityOf (plugin.processor.get()) == component, "IAudioProcessor");

            const auto viaConnection = plugin.component.as<Vst::IConnectionPoint>();
            const auto viaUnits = plugin.component.as<Vst::IUnitInfo>();
            const auto viaContext = plugin.component.as<Vst::IProcessContextRequirements>();
            // A missing interface is reported here once, and the loop below skips the null pointer
            // so that the remaining ones are still examined.
            checks.expect (viaConnection && viaUnits && viaContext, "component lost an interface");
            for (FUnknown* facet :
                 { static_cast<FUnknown*> (viaConnection.get()), static_cast<FUnknown*> (viaUnits.get()),
                   static_cast<FUnknown*> (viaContext.get()) })
            {
                if (facet == nullptr)
                    continue;
                Vst::IComponent* again = nullptr;
                // The way back must yield the very pointer the host first got, not just some
                // IComponent. A wrapper that passes queries straight to an inner object would
                // answer with another pointer and fail here.
                checks.expect (facet->queryInterface (Vst::IComponent::iid, reinterpret_cast<void**> (&again))
                                       == kResultOk
                                   && again == plugin.component.get(),
                               "IComponent through another interface is another object");
                // A successful query adds a reference, which is given back so that the component
                // can still be destroyed when the instance goes.
                if (again != nullptr)
                    again->release();
                checks.expect (identityOf (facet) == component, "FUnknown differs");
            }

            const auto controller = identityOf (plugin.controller.get());
            const auto controllerConnection = plugin.controller.as<Vst::IConnectionPoint>();
            const auto controllerUnits = plugin.controller.as<Vst::IUnitInfo>();
            const auto controller2 = plugin.controller.as<Vst::IEditController2>();
            const auto midi = plugin.controller.as<Vst::IMidiMapping>();
            checks.expect (controllerConnection && controllerUnits && controller2 && midi,
                           "controller lost an interface");
            // The same round trip as for the component, starting from four interfaces of the
            // controller.
            for (FUnknown* facet :
                 { static_cast<FUnknown*> (controllerConnection.get()), static_cast<FUnknown*> (controllerUnits.get()),
                   static_cast<FUnknown*> (controller2.get()), static_cast<FUnknown*> (midi.get()) })
            {
                if (facet == nullptr)
                    continue;
                Vst::IEditController* again = nullptr;
                checks.expect (facet->queryInterface (Vst::IEditController::iid, reinterpret_cast<void**> (&again))
                                       == kResultOk
                                   && again == plugin.controller.get(),
                               "IEditController through another interface is another object");
                if (again != nullptr)
                    again->release();
                checks.expect (identityOf (facet) == controller, "controller FUnknown differs");
            }

            // A block whose trailer names more bytes than it has, restored through the component
            // found behind its connection point.
            auto damaged = processorPart (storedBlock (plugin));
            // At this point the trailer is still sound, in spite of the names used; the next step
            // does the damage by raising the top byte of its length.
            const auto bad = withTrailerTree (damaged, soundTree());
            const auto lying = withOverlongTrailer (bad);
            if (viaConnection)
            {
                Vst::IComponent* behind = nullptr;
                viaConnection->queryInterface (Vst::IComponent::iid, reinterpret_cast<void**> (&behind));
                if (behind != nullptr)
                {
                    // The state is taken just before the attempt, so the comparison covers this
                    // one refused call and not the processing done for storedBlock.
                    const auto before = plugin.getState();
                    auto stream = makeStream (lying);
                    checks.expect (behind->setState (stream.get()) == kResultFalse, "damaged block taken");
                    checks.expect (plugin.getState() == before, "state changed");
                    behind->release();
                }
            }
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

/** A host's connection proxy: hands every message on to the other side's connection point. */
class ConnectionProxy : public Vst::IConnectionPoint
{
public:
    // The destination is a bare pointer without a reference, so its owner must outlive the proxy.
    explicit ConnectionProxy (Vst::IConnectionPoint* destinationIn) : destination (destinationIn) {}
    virtual ~ConnectionProxy() = default;

    // Connecting and disconnecting do nothing here, because the test fixes the destination in the
    // constructor and joins the proxies to the two halves itself.
    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        // The count is raised before the message is passed on, so it includes messages that the
        // other side refuses.
        ++messages;
        return destination->notify (message);
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IConnectionPoint::iid)
            || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = static_cast<Vst::IConnectionPoint*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int messages = 0;

private:
    Vst::IConnectionPoint* destination;
};

/** A message a host makes for the plug-in: integer attributes only, counted references. */
class HostMessage : public Vst::IMessage, public Vst::IAttributeList
{
public:
    virtual ~HostMessage() = default;

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null id is stored as empty text, since a std::string cannot be assigned from a null
    // pointer. The pointer getMessageID gave out earlier must not be used after this call.
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return this; }

    tresult PLUGIN_API setInt (AttrID name, int64 value) override
    {
        ints[name] = value;
        return kResultTrue;
    }
    tresult PLUGIN_API getInt (AttrID name, int64& value) override
    {
        // The lookup uses find and not the index operator, which would add a zero entry for an
        // unknown name and make it seem to be set.
        const auto found = ints.find (name);
        if (found == ints.end())
            return kResultFalse;
        value = found->second;
        return kResultTrue;
    }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IMessage::iid)
            || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            *obj = static_cast<Vst::IMessage*> (this);
        else if (FUnknownPrivate::iidEqual (queried, Vst::IAttributeList::iid))
            *obj = static_cast<Vst::IAttributeList*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        // The new count is copied into a local because the object, with its counter, may be
        // deleted before the return.
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::string id;
    std::map<std::string, int64> ints;
    // The count starts at 1, which is the reference handed to whoever asked for the message. Its
    // first matching release deletes it unless others were added.
    std::atomic<uint32> references{ 1 };
};

/** The test host, able to make messages as the VST 3 interfaces let plug-ins ask. */
class MessagingHost : public HostContext
{
public:
    tresult PLUGIN_API createInstance (TUID cid, TUID queried, void** obj) override
    {
        // Both the class and the interface asked for must be IMessage; other requests go on to the
        // base class.
        if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid)
            && FUnknownPrivate::iidEqual (queried, Vst::IMessage::iid))
        {
            *obj = static_cast<Vst::IMessage*> (new HostMessage());
            return kResultTrue;
        }
        return HostContext::createInstance (cid, queried, obj);
    }
};

// Hosts that connect the two halves through proxies of their own (as the SDK's hosting code
// does): the controller still finds the component, by the message JUCE sends through the proxy.
TEST_F (HostSafety, ControllerFindsTheComponentThroughAHostsConnectionProxy)
{
    const auto failure = inChild (
        []
        {
            Module module (bundlePath());
            auto factory = module.factory();
            TUID componentId{}, controllerId{};
            // The two halves are separate classes of the factory, told apart by category. Each id
            // is copied out, because info lives for one round only.
            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info{};
                factory->getClassInfo (i, &info);
                if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    std::memcpy (componentId, info.cid, sizeof (TUID));
                if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                    std::memcpy (controllerId, info.cid, sizeof (TUID));
            }

            // Declared before the two halves, so it is destroyed after them and they can still let
            // go of it as they end.
            MessagingHost host;
            Vst::IComponent* rawComponent = nullptr;
            Vst::IEditController* rawController = nullptr;
            factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&rawComponent));
            factory->createInstance (controllerId, Vst::IEditController::iid,
                                     reinterpret_cast<void**> (&rawController));
            Ref<Vst::IComponent> component (rawComponent);
            Ref<Vst::IEditController> controller (rawController);
            if (!component || !controller)
                return std::string ("cannot create the plug-in");
            // Both halves are initialised before they are connected, the order in which VST 3
            // hosts bring a plug-in up.
            component->initialize (static_cast<Vst::IHostApplication*> (&host));
            controller->initialize (static_cast<Vst::IHostApplication*> (&host));

            auto componentPoint = component.as<Vst::IConnectionPoint>();
            auto controllerPoint = controller.as<Vst::IConnectionPoint>();
            // The names say where messages go: the component is connected to toController, which
            // passes its messages to the controller, and the other way round. Neither half sees
            // the other's own object in connect.
            ConnectionProxy toController (controllerPoint.get()), toComponent (componentPoint.get());
            componentPoint->connect (&toController);
            controllerPoint->connect (&toComponent);

            Checks checks;
            // This makes sure that the proxy was really used. Without it, a controller that found
            // the component in some other way would pass the parameter count alone.
            checks.expect (toComponent.messages > 0, "the controller sent no message");
            checks.expect (controller->getParameterCount() == 4,
                           "the controller found no processor: " + std::to_string (controller->getParameterCount())
                               + " parameters");

            // The proxies are local variables declared after the two halves and so die first. Both
            // halves must let go of them before that, and before they are terminated.
            componentPoint->disconnect (&toController);
            controllerPoint->disconnect (&toComponent);
            controller->terminate();
            component->terminate();
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

struct StreamCase
{
    const char* name;
    int32 maxPerRead;
    int reportedSizeDivisor; // 0: no ISizeableStream; 1: true size; 2: half of it
    bool seeksToEnd;
    // Six of the seven cases leave this out and keep the default; only the last one turns seeking
    // off altogether.
    bool seeks = true;
};

// Streams that are legal but unlike a plain memory block: the whole block still restores, and a
// damaged block is refused whatever the stream does.
TEST_F (HostSafety, StoredBlocksRestoreFromStreamsOfEveryShape)
{
    // A limit of 1 << 30 bytes per read is far above the size of any block used here, so those
    // cases read without a limit and vary only the size or the seeking.
    const StreamCase cases[]{
        { "64 bytes per read", 64, 1, true },
        { "1 byte per read", 1, 1, true },
        { "size reported as half", 1 << 30, 2, true },
        { "size reported as half, 100 bytes per read", 100, 2, true },
        { "no size, 7 bytes per read", 7, 0, true },
        { "seek to the end not implemented", 1 << 30, 1, false },
        { "no seek at all, 64 bytes per read", 64, 0, false, false },
    };

    for (const auto& c : cases)
    {
        const auto failure = inChild (
            [&]
            {
                Module module (bundlePath());
                Instance source (module);
                const auto stored = storedBlock (source);
                const auto size = static_cast<int64> (stored.size());

                Checks checks;
                Instance restored (module);
                // A divisor of 0 becomes a size of -1, which hides ISizeableStream; a divisor of 2
                // reports 150 for a block of 300 bytes. The stream goes straight to the component,
                // so its behaviour is what the plug-in sees.
                HostStream stream (stored, c.maxPerRead, c.reportedSizeDivisor == 0 ? -1 : size / c.reportedSizeDivisor,
                                   c.seeksToEnd, c.seeks);
                checks.expect (restored.component->setState (&stream) == kResultOk, "setState refused a good block");
                // The whole block is compared, trailer included, which works because the plug-in
                // wrote it itself.
                checks.expect (restored.getState() == stored, "state not restored");

                const auto damaged = withOverlongTrailer (stored);
                // A new instance takes the damaged block. The one above already holds the stored
                // settings, so a wrong restore of them would leave no trace there.
                Instance guarded (module);
                const auto untouched = guarded.getState();
                // The damage changes one byte in place and adds none, so the size worked out from
                // the stored block still fits.
                HostStream bad (damaged, c.maxPerRead, c.reportedSizeDivisor == 0 ? -1 : size / c.reportedSizeDivisor,
                                c.seeksToEnd, c.seeks);
                checks.expect (guarded.component->setState (&bad) == kResultFalse, "damaged block taken");
                checks.expect (guarded.getState() == untouched, "state changed by a damaged block");
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << c.name;
    }
}

struct CallCase
{
    const char* name;
    std::function<std::string (Module&, Instance&)> run;
};

// Calls with arguments out of range, or out of order: a refusal, never a crash or an exception.
TEST_F (HostSafety, CallsWithBadArgumentsOrOrderAreRefused)
{
    const CallCase cases[]{
        { "getParameterInfo out of range",
          [] (Module&, Instance& plugin)
          {
              Checks checks;
              const auto count = plugin.controller->getParameterCount();
              // The number of parameters is itself the first index past the end, since indices
              // start at 0. The list also tries both sides of the range and the extremes.
              for (const int32 index : { -1, count, count + 1, 1000000, std::numeric_limits<int32>::min() })
              {
                  Vst::ParameterInfo info{};
                  checks.expect (plugin.controller->getParameterInfo (index, info) == kResultFalse,
                                 "index " + std::to_string (index));
              }
              Vst::ParameterInfo info{};
              checks.expect (plugin.controller->getParameterInfo (0, info) == kResultOk, "index 0");
              return checks.failures;
          } },
        { "process with a negative sample count",
          [] (Module&, Instance& plugin)
          {
              Checks checks;
              checks.expect (plugin.activate (48000.0, 512), "activate");
              ProcessBuffers buffers (2, 512);
              checks.expect (plugin.processor->process (buffers.prepare (-1)) == kInvalidArgument, "-1 samples");
              checks.expect (plugin.processor->process (buffers.prepare (std::numeric_limits<int32>::min()))
                                 == kInvalidArgument,
                             "INT_MIN samples");
              // A normal block afterwards shows that the refused calls did not leave the processor
              // in a state where it stops working.
              checks.expect (plugin.processor->process (buffers.prepare (512)) == kResultOk, "512 samples after");
              return checks.failures;
          } },
        { "process after a wider bus arrangement without setActive",
          [] (Module&, Instance& plugin)
          {
              Checks checks;
              checks.expect (plugin.activate (48000.0, 256, 1), "activate mono");
              plugin.deactivate();
              Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
              // The plug-in was made ready for mono, and the wider layout is accepted while it is
              // inactive. Processing now would run two channels through what was prepared for one,
              // until setActive prepares it again.
              checks.expect (plugin.processor->setBusArrangements (&in, 1, &out, 1) == kResultOk, "stereo");
              ProcessBuffers buffers (2, 256);
              // The buffers start at 0.5 so that silence afterwards proves the plug-in wrote it.
              // With buffers of zeros the check would pass even if nothing had been written.
              for (auto& channel : buffers.out)
                  std::fill (channel.begin(), channel.end(), 0.5f);
              // The call is refused but the output is still cleared, unlike in the 64-bit case
              // below, where the buffers must stay untouched.
              checks.expect (plugin.processor->process (buffers.prepare (256)) == kResultFalse, "not refused");
              for (const auto& channel : buffers.out)
                  checks.expect (std::all_of (channel.begin(), channel.end(), [] (float x) { return x == 0.0f; }),
                                 "output not silent");
              checks.expect (plugin.setActive (true), "setActive after");
              checks.expect (plugin.processor->process (buffers.prepare (256)) == kResultOk, "process after setActive");
              return checks.failures;
          } },
        { "a bus arrangement naming the top speaker bit",
          [] (Module&, Instance& plugin)
          {
              Checks checks;
              Vst::SpeakerArrangement in = 0xb1639fb04beb8ee3ull, out = 0xb1639fb04beb8ee3ull;
              checks.expect (plugin.processor->setBusArrangements (&in, 1, &out, 1) == kResultFalse, "taken");
              Vst::SpeakerArrangement now = 0;
              // Asking for the layout afterwards shows that the refused arrangement was not half
              // applied: the output bus is still stereo.
              checks.expect (plugin.processor->getBusArrangement (Vst::kOutput, 0, now) == kResultTrue
                                 && now == Vst::SpeakerArr::kStereo,
                             "the layout changed");
              return checks.failures;
          } },
        { "process in 64-bit samples after a 32-bit setup",
          [] (Module&, Instance& plugin)
          {
              Checks checks;
              checks.expect (plugin.activate (48000.0, 512), "activate");
              std::vector<double> in[2]{ std::vector<double> (512, 0.25), std::vector<double> (512, 0.25) };
              // 99 is a value that processing would not leave behind, so a single sample written
              // anywhere would show.
              std::vector<double> out[2]{ std::vector<double> (512, 99.0), std::vector<double> (512, 99.0) };
              double* inPointers[]{ in[0].data(), in[1].data() };
              double* outPointers[]{ out[0].data(), out[1].data() };
              Vst::AudioBusBuffers inBus{}, outBus{};
              inBus.numChannels = outBus.numChannels = 2;
              // The 32-bit and 64-bit pointers share their storage in the SDK's structure, so the
              // sample size field is the only sign of which kind the host means.
              inBus.channelBuffers64 = inPointers;
              outBus.channelBuffers64 = outPointers;
              Vst::ProcessData data{};
              data.processMode = Vst::kRealtime;
              data.symbolicSampleSize = Vst::kSample64;
              data.numSamples = 512;
              data.numInputs = data.numOutputs = 1;
              data.inputs = &inBus;
              data.outputs = &outBus;
              checks.expect (plugin.processor->process (data) == kResultFalse, "not refused");
              // The buffers may be of either size: nothing is written into them.
              for (const auto& channel : out)
                  checks.expect (std::all_of (channel.begin(), channel.end(), [] (double x) { return x == 99.0; }),
                                 "output written");
              return checks.failures;
          } },
        { "process with more samples than the maximum block size",
          [] (Module&, Instance& plugin)
          {
              Checks checks;
              checks.expect (plugin.activate (48000.0, 64), "activate");
              // The buffers really hold 4,096 samples, so the refusal rests on the maximum of 64
              // agreed at setup and not on memory that is missing.
              ProcessBuffers buffers (2, 4096);
              checks.expect (plugin.processor->process (buffers.prepare (4096)) == kResultFalse, "not refused");
              checks.expect (plugin.processor->process (buffers.prepare (64)) == kResultOk, "64 after");
              return checks.failures;
          } },
        { "setupProcessing with an absurd maximum block size",
          [] (Module&, Instance& plugin)
          {
              Checks checks;
              for (const int32 size : { std::numeric_limits<int32>::max(), 0, -1 })
                  checks.expect (!plugin.setupProcessing (48000.0, size), "block size " + std::to_string (size));
              // The rejected sizes must not stick: a normal setup and a block of audio still have
              // to work afterwards.
              checks.expect (plugin.activate (48000.0, 512), "activate after");
              std::vector<std::vector<float>> audio (2, std::vector<float> (512, 0.1f));
              checks.expect (plugin.process (audio) == kResultOk, "process after");
              return checks.failures;
          } },
        { "process on a component never initialised, after a bus arrangement",
          [] (Module& module, Instance&)
          {
              auto factory = module.factory();
              TUID componentId{};
              for (int32 i = 0; i < factory->countClasses(); ++i)
              {
                  PClassInfo info{};
                  if (factory->getClassInfo (i, &info) == kResultOk
                      && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                      std::memcpy (componentId, info.cid, sizeof (TUID));
              }
              Vst::IComponent* raw = nullptr;
              factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&raw));
              Ref<Vst::IComponent> component (raw);
              auto processor = component.as<Vst::IAudioProcessor>();
              Checks checks;
              Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kStereo;
              // The result is ignored here, since only the call to process that follows has to be
              // refused. The component has been created but initialize was not called on it.
              processor->setBusArrangements (&in, 1, &out, 1);
              ProcessBuffers buffers (2, 100);
              checks.expect (processor->process (buffers.prepare (100)) == kResultFalse, "not refused");
              return checks.failures;
          } },
        { "notify with a forged controller pointer after disconnect",
          [] (Module&, Instance& plugin)
          {
              auto component = plugin.component.as<Vst::IConnectionPoint>();
              auto controller = plugin.controller.as<Vst::IConnectionPoint>();
              // Both directions are taken apart, because each half holds its own link to the
              // other.
              component->disconnect (controller.get());
              controller->disconnect (component.get());
              Checks checks;
              // The attribute carries an address as an integer. None of the three is the address
              // of a real object, and -8 read as unsigned lies at the very top of the address
              // space, so following one of them would crash the child.
              for (const int64 forged : { int64{ 1 }, int64{ 0x1234 }, int64{ -8 } })
              {
                  IntMessage message ("JuceVST3EditController", forged);
                  checks.expect (component->notify (&message) != kResultOk, "forged pointer taken");
              }
              // Connected again, the pair still works as one plug-in.
              component->connect (controller.get());
              controller->connect (component.get());
              checks.expect (plugin.activate (48000.0, 64), "activate after");
              return checks.failures;
          } },
    };

    for (const auto& c : cases)
    {
        const auto failure = inChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                return c.run (module, plugin);
            });
        EXPECT_EQ (failure, "") << c.name;
    }
}

// The editor view released last, after the controller and component, or even after the module
// was told to exit: nothing of the plug-in is touched after it is gone.
TEST_F (HostSafety, EditorViewOutlivingThePluginIsHarmless)
{
    // The child is run twice, so a crash in the first order of teardown does not hide the result
    // of the second.
    for (const bool afterModuleExit : { false, true })
    {
        const auto failure = inChild (
            [&]
            {
                Module module (bundlePath());
                // Held by a pointer so that the controller and component can be destroyed while
                // the view, declared later, still exists.
                auto plugin = std::make_unique<Instance> (module);
                auto view = plugin->createEditorView();
                if (!view)
                    return std::string ("no view");
                plugin.reset();

                if (afterModuleExit)
                {
                    using ExitFunc = bool (*)();
                    // Only the module's exit function is called. The library itself stays loaded,
                    // so the view's code can still be run.
                    reinterpret_cast<ExitFunc> (module.symbol ("ModuleExit"))();
                }

                Checks checks;
                ViewRect size{};
                // Two answers are accepted from a view whose plug-in is gone: a refusal, or the
                // editor's width of 800.
                checks.expect (view->getSize (&size) != kResultOk || size.getWidth() == 800, "view answers nonsense");
                // This gives up the host's last reference, the step the test is about: the view's
                // own cleanup runs with its plug-in already destroyed.
                view = {};

                if (afterModuleExit)
                {
                    // The module is entered again for the host's own teardown.
                    using EntryFunc = bool (*) (void*);
                    reinterpret_cast<EntryFunc> (module.symbol ("ModuleEntry")) (nullptr);
                }
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << (afterModuleExit ? "after ModuleExit" : "after the plug-in");
    }
}

// The editor view keeps its fixed size, ignores scale factors that are no number, and refuses a
// parent that is no window (which would otherwise end the host through Xlib's error handler).
TEST_F (HostSafety, EditorViewRefusesWhatItCannotShow)
{
    // Read in the parent, since both the child and the note printed after it depend on the answer.
    const auto withDisplay = std::getenv ("DISPLAY") != nullptr;
    const auto failure = inChild (
        [&]
        {
            Module module (bundlePath());
            Instance plugin (module);
            auto view = plugin.createEditorView();
            if (!view)
                return std::string ("no view");

            Checks checks;
            // Run after each attempt, so that a call that is refused but still changes the size is
            // caught as well.
            const auto sizeIs = [&] (int width, int height, const std::string& when)
            {
                ViewRect size{};
                checks.expect (view->getSize (&size) == kResultOk && size.getWidth() == width
                                   && size.getHeight() == height,
                               "size " + std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight())
                                   + " " + when);
            };

            // Not attached yet, in a frame: nothing to remove, and a scale factor waits for the window.
            ResizingFrame frame;
            // The frame calls onSize at once when asked, so the scale changes below also exercise
            // a resize that comes from inside the plug-in's own call.
            view->setFrame (&frame);
            checks.expect (view->removed() == kResultFalse, "removed before attached");
            if (auto scale = view.as<IPlugViewContentScaleSupport>())
            {
                checks.expect (scale->setContentScaleFactor (2.0f) == kResultOk, "scale before attached");
                // The editor measures 800 x 400 at scale 1, so a factor of 2 gives 1600 x 800,
                // even though no window is attached yet.
                sizeIs (1600, 800, "at scale 2");
                checks.expect (scale->setContentScaleFactor (1.0f) == kResultOk, "scale 1 before attached");
            }
            sizeIs (800, 400, "at scale 1");

            // Any size a host checks is the editor's own.
            ViewRect wish{ 10, 20, 1000, 300 };
            // The wish is 990 wide and 280 high. The corner stays at 10, 20 and the other edges
            // move to 810 and 420, so the host gets the editor's own size at the place it asked
            // for.
            checks.expect (view->checkSizeConstraint (&wish) == kResultTrue && wish.left == 10 && wish.top == 20
                               && wish.getWidth() == 800 && wish.getHeight() == 400,
                           "size constraint allows another size");

            // The same 1600 x 800 was the right size a moment ago at scale 2. It is refused now
            // because the scale is back at 1.
            ViewRect larger{ 0, 0, 1600, 800 };
            checks.expect (view->onSize (&larger) == kResultFalse, "another size taken");
            sizeIs (800, 400, "after another size");
            ViewRect same{ 0, 0, 800, 400 };
            checks.expect (view->onSize (&same) == kResultOk, "its own size refused");

            if (auto scale = view.as<IPlugViewContentScaleSupport>())
                for (const float factor :
                     { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -1.0f })
                {
                    checks.expect (scale->setContentScaleFactor (factor) == kResultFalse,
                                   "scale " + std::to_string (factor) + " taken");
                    sizeIs (800, 400, "after scale " + std::to_string (factor));
                }

            if (withDisplay)
            {
                // No window has this number, so the X server would answer requests that use it
                // with an error. The view has to find that out and refuse before it builds
                // anything on top of it.
                checks.expect (
                    view->attached (reinterpret_cast<void*> (uintptr_t{ 0x1234 }), kPlatformTypeX11EmbedWindowID)
                        == kResultFalse,
                    "attached to no window");
                sizeIs (800, 400, "after a bogus parent");
            }
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
    // A machine without a display gets a note instead of a failure; the checks before this one
    // need no X server.
    if (!withDisplay)
        std::cout << "No display: the bogus parent window was not tried\n";
}

// The compatibility query on one thread while another opens and closes editors.
TEST_F (HostSafety, CompatibilityQueryWhileEditorsComeAndGo)
{
    const auto failure = inChild (
        []
        {
            Module module (bundlePath());
            auto factory = module.factory();

            TUID compatibilityId{};
            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info{};
                if (factory->getClassInfo (i, &info) == kResultOk
                    && std::strcmp (info.category, pluginCompatibilityClass) == 0)
                    std::memcpy (compatibilityId, info.cid, sizeof (TUID));
            }

            std::atomic<bool> done{ false };
            std::atomic<int> answers{ 0 };
            // The thread uses the factory, the flag and the counter by reference, so it has to be
            // joined before these locals go.
            std::thread asker (
                [&]
                {
                    while (!done.load())
                    {
                        IPluginCompatibility* compatibility = nullptr;
                        if (factory->createInstance (compatibilityId, IPluginCompatibility::iid,
                                                     reinterpret_cast<void**> (&compatibility))
                                == kResultOk
                            && compatibility != nullptr)
                        {
                            auto stream = makeStream();
                            // Only successful answers are counted, so the wait at the end needs a
                            // real one.
                            if (compatibility->getCompatibilityJSON (stream.get()) == kResultOk)
                                ++answers;
                            compatibility->release();
                        }
                    }
                });

            // Created after the asker has started, so the queries also overlap with the making of
            // the plug-in itself.
            Instance plugin (module);
            // The returned view is dropped at once, so each of the 1,000 rounds both creates and
            // destroys an editor.
            for (int i = 0; i < 1000; ++i)
                plugin.createEditorView();
            // Let the asker answer at least once more while views exist, then stop it.
            auto lastView = plugin.createEditorView();
            // The count is read once the last view exists, and the loop waits until it goes beyond
            // that. If the asker got stuck, the wait would end through the child's timeout.
            const auto seen = answers.load();
            while (answers.load() <= seen)
                std::this_thread::yield();
            done = true;
            // Destroying a thread that was not joined ends the program through std::terminate, so
            // this must come before the return.
            asker.join();
            // There is nothing to compare: the failures this test looks for are a crash or a hang,
            // and inChild reports those.
            return std::string();
        });
    EXPECT_EQ (failure, "");
}

// Values a host may send that no parameter can hold: refused, never saved.
TEST_F (HostSafety, NonFiniteValuesNeverReachAParameterOrTheStoredBlock)
{
    struct ValueCase
    {
        const char* name;
        std::function<std::string (Instance&)> send;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    const ValueCase cases[]{
        { "process() changes",
          [=] (Instance& plugin)
          {
              ParameterChanges changes;
              // Each of the three parameters gets a value that is no finite number, one of them
              // partway through the block. The result of process is not judged here; the common
              // checks below look at what it left behind.
              changes.add (inputId, 0, nan);
              changes.add (mixId, 16, inf);
              changes.add (bypassId, 0, nan);
              std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.1f));
              plugin.process (audio, &changes);
              return std::string();
          } },
        { "setParamNormalized",
          [=] (Instance& plugin)
          {
              Checks checks;
              checks.expect (plugin.controller->setParamNormalized (inputId, nan) == kResultFalse, "nan taken");
              checks.expect (plugin.controller->setParamNormalized (mixId, -inf) == kResultFalse, "-inf taken");
              return checks.failures;
          } },
        { "getParamValueByString",
          [] (Instance& plugin)
          {
              Checks checks;
              // "nan" names no value; infinities may read as the range's ends, never as themselves.
              for (const auto* text : { "nan", "-nan", "inf", "-inf" })
              {
                  auto string = utf16 (text);
                  // The value starts out finite, so a call that refuses and leaves it alone passes
                  // the check below.
                  Vst::ParamValue value = 0.25;
                  const auto result = plugin.controller->getParamValueByString (inputId, string.data(), value);
                  // The search finds both spellings, with and without the minus sign. For the
                  // infinities either result is accepted, as long as the number handed back is
                  // finite.
                  if (std::strstr (text, "nan") != nullptr)
                      checks.expect (result == kResultFalse, std::string (text) + " answered");
                  checks.expect (std::isfinite (value), std::string (text) + " handed out");
              }
              auto twelve = utf16 ("12");
              Vst::ParamValue value = 0.0;
              checks.expect (plugin.controller->getParamValueByString (inputId, twelve.data(), value) == kResultOk,
                             "a number refused");
              return checks.failures;
          } },
    };

    for (const auto& c : cases)
    {
        const auto failure = inChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                // The settings are moved to 12 dB and 0.25 first. A bad value that reset a control
                // to its default would then show as a lost setting.
                const auto before = storedBlock (plugin);
                const auto inputBefore = plugin.controllerValue (inputId);

                Checks checks;
                checks.failures += c.send (plugin);

                std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.1f));
                // A second block of ordinary audio runs after the bad values. One that had got
                // into the processing would come out here as samples that are not finite.
                plugin.process (audio);
                const auto after = plugin.getState();
                checks.expect (!containsText (after, "nan") && !containsText (after, "inf"), "non-finite value saved");
                checks.expect (processorPart (after) == processorPart (before), "a setting was lost");
                // An exact comparison is right here, because nothing should have written to the
                // parameter and so no rounding comes into it.
                checks.expect (plugin.controllerValue (inputId) == inputBefore, "controller shows another value");
                for (const auto& channel : audio)
                    checks.expect (
                        std::all_of (channel.begin(), channel.end(), [] (float x) { return std::isfinite (x); }),
                        "audio not finite");
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << c.name;
    }
}

// Output the plug-in does not compute is silence, never what the host's buffer held.
TEST_F (HostSafety, OutputsThePluginDoesNotComputeAreSilent)
{
    const auto failure = inChild (
        []
        {
            Module module (bundlePath());
            Instance plugin (module);
            Checks checks;

            // Set up and active, but the host never activated the buses.
            checks.expect (plugin.setupProcessing (48000.0, 256), "setup");
            // The steps are taken one by one so that the calls to activateBus are left out, which
            // is the situation this part is about.
            checks.expect (plugin.setActive (true), "setActive");
            plugin.setProcessing (true);

            ProcessBuffers buffers (2, 256);
            // Output and input start with different values other than zero, so a buffer left alone
            // and a plain copy of the input would both fail the check for silence.
            for (auto& channel : buffers.out)
                std::fill (channel.begin(), channel.end(), 0.5f);
            for (auto& channel : buffers.in)
                std::fill (channel.begin(), channel.end(), 0.25f);
            plugin.processor->process (buffers.prepare (256));
            for (const auto& channel : buffers.out)
                checks.expect (std::all_of (channel.begin(), channel.end(), [] (float x) { return x == 0.0f; }),
                               "stale output on a bus never activated");

            // A third output channel on the stereo bus: nothing fills it.
            plugin.setProcessing (false);
            // VST 3 has buses switched on while the component is inactive, so processing and
            // activity are stopped first and started again afterwards.
            plugin.setActive (false);
            plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
            plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            plugin.setActive (true);
            plugin.setProcessing (true);
            std::vector<float> in[2]{ std::vector<float> (64, 0.25f), std::vector<float> (64, 0.25f) };
            std::vector<float> out[3]{ std::vector<float> (64, 0.5f), std::vector<float> (64, 0.5f),
                                       std::vector<float> (64, 0.5f) };
            float* inPointers[]{ in[0].data(), in[1].data() };
            float* outPointers[]{ out[0].data(), out[1].data(), out[2].data() };
            Vst::AudioBusBuffers inBus{}, outBus{};
            inBus.numChannels = 2;
            inBus.channelBuffers32 = inPointers;
            // The host offers three channels although the bus has two. The plug-in has to clear
            // the third itself, which held 0.5.
            outBus.numChannels = 3;
            outBus.channelBuffers32 = outPointers;
            Vst::ProcessData data{};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = 64;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            plugin.processor->process (data);
            // Only the third channel is examined, since the first two carry processed audio.
            checks.expect (std::all_of (out[2].begin(), out[2].end(), [] (float x) { return x == 0.0f; }),
                           "stale output beyond the bus's channels");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");

    // A bus activated before initialize, and a bus "activated" in a direction that is none: the
    // plug-in computes neither, so both come back silent.
    const auto beforeInitialise = inChild (
        []
        {
            Module module (bundlePath());
            HostContext host; // outlives the component, which lets go of it as it dies
            auto factory = module.factory();
            TUID componentId{};
            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info{};
                if (factory->getClassInfo (i, &info) == kResultOk
                    && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    std::memcpy (componentId, info.cid, sizeof (TUID));
            }
            Vst::IComponent* raw = nullptr;
            factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&raw));
            Ref<Vst::IComponent> component (raw);
            auto processor = component.as<Vst::IAudioProcessor>();

            Checks checks;
            // Done before initialize on purpose: the output bus must not count as switched on
            // afterwards.
            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            component->initialize (static_cast<Vst::IHostApplication*> (&host));
            // The two directions are 0 for input and 1 for output, so 3 must be turned down as an
            // argument.
            checks.expect (component->activateBus (Vst::kAudio, 3, 0, false) == kInvalidArgument, "direction 3 taken");
            Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, 256, 48000.0 };
            processor->setupProcessing (setup);
            component->setActive (true);
            processor->setProcessing (true);

            ProcessBuffers buffers (2, 256);
            for (auto& channel : buffers.out)
                std::fill (channel.begin(), channel.end(), 99.0f);
            processor->process (buffers.prepare (256));
            for (const auto& channel : buffers.out)
                checks.expect (std::all_of (channel.begin(), channel.end(), [] (float x) { return x == 0.0f; }),
                               "stale output on a bus activated before initialize");
            // Teardown runs in the reverse order of the start: processing, activity, then
            // terminate.
            processor->setProcessing (false);
            component->setActive (false);
            component->terminate();
            return checks.failures;
        });
    EXPECT_EQ (beforeInitialise, "");
}

// A state of 10,000 attributes, nearly all on its root, which the plug-in keeps but does not read: kept, and every save
// gives exactly the bytes the first save gave. (How long a save takes is measured by the
// benchmarks.)
TEST_F (HostSafety, StateWithThousandsOfAttributesSavesTheSameBytesEveryTime)
{
    const auto failure = inChild (
        []
        {
            Module module (bundlePath());
            Instance plugin (module);
            const auto stored = storedBlock (plugin);

            std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS)";
            // 9,994 attributes on the root and two on each of the three PARAM elements make 10,000
            // in all.
            for (int i = 0; i < 9994; ++i)
                xml += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
            xml +=
                R"(><PARAM id="compMix" value="0.25"/><PARAM id="input" value="12.0"/><PARAM id="output" value="0.0"/></PARAMETERS>)";
            const auto block = withProcessorXml (xml, stored);

            Checks checks;
            checks.expect (plugin.setState (block) == kResultOk, "block refused");
            const auto first = plugin.getState();
            // The first names the state can hold besides its own are kept; the rest are left out.
            checks.expect (containsText (first, "a7=\"7\""), "attributes not kept");
            // a0 to a7 are the eight extra names that fit, and a8 is the first to be left out. The
            // quotes and the value in the search text keep names such as a77 or a80 from matching.
            checks.expect (!containsText (first, "a8=\"8\""), "more attributes kept than the state holds");
            for (int i = 0; i < 3; ++i)
                checks.expect (plugin.getState() == first, "a later save differs");

            // A change after it is saved, and saved alike again.
            ParameterChanges changes;
            // The mix moves from 0.25 to 0.75, so the next save has to be written anew; repeating
            // the first save's bytes would be wrong.
            changes.add (mixId, 0, 0.75);
            std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.0f));
            plugin.process (audio, &changes);
            const auto changed = plugin.getState();
            checks.expect (changed != first && containsText (changed, "a7=\"7\""), "change not saved");
            checks.expect (plugin.getState() == changed, "a later save differs after a change");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}
} // namespace

namespace
{
// A block whose element for one control is damaged (a misspelt value attribute, a misspelt
// element name) still restores, and every save afterwards carries a value for every control.
TEST_F (HostSafety, EverySaveAfterADamagedBlockCarriesEveryControl)
{
    // In the first text the output element lacks a readable value; in the second the input element
    // has both a wrong element name and a wrong attribute name. The other two controls are intact
    // in each.
    const char* const damagedParams[]{
        R"(<PARAM id="compMix" value="0.25"/><PARAM id="input" value="12.0"/><PARAM id="output" vahue="0.0"/>)",
        R"(<PARAM id="compMix" value="0.25"/><PArAM id="input" valud="0.0"/><PARAM id="output" value="-3.0"/>)",
    };

    for (const auto* params : damagedParams)
    {
        const auto failure = inChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                const auto stored = storedBlock (plugin);

                const std::string xml =
                    std::string (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)") + params + "</PARAMETERS>";
                const auto block = withProcessorXml (xml, stored);

                Checks checks;
                checks.expect (plugin.setState (block) == kResultOk, "block refused");
                const auto saved = plugin.getState();
                for (const auto* id : { "compMix", "input", "output" })
                {
                    const auto text = std::string (saved.begin(), saved.end());
                    const auto at = text.find (std::string ("<PARAM id=\"") + id + "\"");
                    // The value has to stand before the end of the same element. Without the
                    // second condition, a value belonging to the next control would be taken for
                    // this one's.
                    checks.expect (at != std::string::npos && text.find ("value=", at) < text.find ("/>", at),
                                   std::string ("the save carries no value for ") + id);
                }

                // And the save restores as itself.
                Instance again (module);
                // Restored into a new instance, the save must come back byte for byte, so the
                // damage is gone after one save and does not travel on.
                checks.expect (again.setState (saved) == kResultOk && again.getState() == saved,
                               "the save does not round-trip");
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << params;
    }
}
} // namespace
