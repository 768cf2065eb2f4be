#pragma once

// The host-side objects a test host hands the plug-in: streams that behave the way real hosts'
// streams may (short reads, no seeking, a size that is wrong, failing reads and writes),
// messages and their attribute lists, a connection proxy, a host that makes messages, and a
// frame for views. All are reference counted the way the plug-in expects, so it may keep them as
// long as it likes.

#include "Vst3Host.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testhost
{
using namespace Steinberg;

inline bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

/** Reference counting for host objects: the object deletes itself with its last release(). */
template <typename... Interfaces>
class HostRefCounted : public Interfaces...
{
public:
    virtual ~HostRefCounted() = default;
    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

private:
    std::atomic<uint32> refCount{ 1 };
};

/** How a stream behaves towards the plug-in. */
struct StreamBehaviour
{
    int32 maxBytesPerRead = 0;   ///< 0: every read is served in full
    bool canSeek = true;         ///< false: seek and tell answer kNotImplemented
    bool canSeekToEnd = true;    ///< false: a seek from the end answers kNotImplemented
    bool sizeable = false;       ///< answers ISizeableStream
    int64 reportedSizeDelta = 0; ///< what getStreamSize adds to the real size (a lying stream)
    bool failReads = false;      ///< every read answers kResultFalse and delivers nothing
    bool failWrites = false;     ///< every write answers kResultFalse and takes nothing

    /** A stream that a host may legally hand over: whatever it does, a plug-in can read all of it. */
    bool deliversEverything() const { return !failReads; }

    std::string describe() const
    {
        std::string text = "stream";
        if (maxBytesPerRead > 0)
            text += " reading " + std::to_string (maxBytesPerRead) + " bytes at a time";
        if (!canSeek)
            text += " without seek";
        else if (!canSeekToEnd)
            text += " without seek from the end";
        if (sizeable)
            text +=
                reportedSizeDelta == 0 ? " with its size" : " with a size off by " + std::to_string (reportedSizeDelta);
        if (failReads)
            text += " failing every read";
        if (failWrites)
            text += " failing every write";
        return text;
    }
};

/** An in-memory stream with the behaviour asked for. */
class HostStream final : public HostRefCounted<IBStream, ISizeableStream>
{
public:
    explicit HostStream (std::vector<uint8_t> bytesIn = {}, StreamBehaviour behaviourIn = {}) :
        bytes (std::move (bytesIn)), behaviour (behaviourIn)
    {
    }

    const std::vector<uint8_t>& data() const { return bytes; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;
        if (behaviour.failReads)
            return kResultFalse;
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;

        auto wanted = static_cast<int64> (numBytes);
        if (behaviour.maxBytesPerRead > 0)
            wanted = std::min<int64> (wanted, behaviour.maxBytesPerRead);
        const auto available = std::max<int64> (0, static_cast<int64> (bytes.size()) - position);
        const auto count = std::min (wanted, available);
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32> (count);
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        if (behaviour.failWrites)
            return kResultFalse;
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;

        const auto end = static_cast<size_t> (position) + static_cast<size_t> (numBytes);
        if (end > bytes.size())
            bytes.resize (end);
        if (numBytes > 0)
            std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
        position = static_cast<int64> (end);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        if (!behaviour.canSeek || (mode == kIBSeekEnd && !behaviour.canSeekToEnd))
            return kNotImplemented;

        int64 target = pos;
        if (mode == kIBSeekCur)
            target = position + pos;
        else if (mode == kIBSeekEnd)
            target = static_cast<int64> (bytes.size()) + pos;
        else if (mode != kIBSeekSet)
            return kInvalidArgument;

        if (target < 0)
            return kResultFalse;
        position = target;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (!behaviour.canSeek)
            return kNotImplemented;
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = std::max<int64> (0, static_cast<int64> (bytes.size()) + behaviour.reportedSizeDelta);
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        if (size < 0 || size > (int64 (1) << 30))
            return kResultFalse;
        bytes.resize (static_cast<size_t> (size));
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (sameIid (queried, IBStream::iid) || sameIid (queried, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        if (behaviour.sizeable && sameIid (queried, ISizeableStream::iid))
        {
            addRef();
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

private:
    std::vector<uint8_t> bytes;
    StreamBehaviour behaviour;
    int64 position = 0;
};

/** An attribute list with whatever a host puts in it. */
class HostAttributes final : public HostRefCounted<Vst::IAttributeList>
{
public:
    tresult PLUGIN_API setInt (AttrID id, int64 value) override { return store (id, ints, value); }
    tresult PLUGIN_API getInt (AttrID id, int64& value) override { return fetch (id, ints, value); }
    tresult PLUGIN_API setFloat (AttrID id, double value) override { return store (id, floats, value); }
    tresult PLUGIN_API getFloat (AttrID id, double& value) override { return fetch (id, floats, value); }

    tresult PLUGIN_API setString (AttrID id, const Vst::TChar* text) override
    {
        if (id == nullptr || text == nullptr)
            return kInvalidArgument;
        std::u16string value;
        for (; *text != 0; ++text)
            value += static_cast<char16_t> (*text);
        strings[id] = value;
        return kResultOk;
    }

    tresult PLUGIN_API getString (AttrID id, Vst::TChar* text, uint32 sizeInBytes) override
    {
        if (id == nullptr || text == nullptr)
            return kInvalidArgument;
        const auto found = strings.find (id);
        if (found == strings.end())
            return kResultFalse;
        const auto room = sizeInBytes / sizeof (Vst::TChar);
        if (room == 0)
            return kResultFalse;
        size_t i = 0;
        for (; i + 1 < room && i < found->second.size(); ++i)
            text[i] = static_cast<Vst::TChar> (found->second[i]);
        text[i] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 size) override
    {
        if (id == nullptr || (data == nullptr && size > 0))
            return kInvalidArgument;
        const auto* begin = static_cast<const uint8_t*> (data);
        binaries[id] = std::vector<uint8_t> (begin, begin + size);
        return kResultOk;
    }

    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& size) override
    {
        if (id == nullptr)
            return kInvalidArgument;
        const auto found = binaries.find (id);
        if (found == binaries.end())
            return kResultFalse;
        data = found->second.data();
        size = static_cast<uint32> (found->second.size());
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (sameIid (queried, Vst::IAttributeList::iid) || sameIid (queried, FUnknown::iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

private:
    template <typename Map, typename Value>
    static tresult store (AttrID id, Map& map, Value value)
    {
        if (id == nullptr)
            return kInvalidArgument;
        map[id] = value;
        return kResultOk;
    }

    template <typename Map, typename Value>
    static tresult fetch (AttrID id, Map& map, Value& value)
    {
        if (id == nullptr)
            return kInvalidArgument;
        const auto found = map.find (id);
        if (found == map.end())
            return kResultFalse;
        value = found->second;
        return kResultOk;
    }

    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::u16string> strings;
    std::map<std::string, std::vector<uint8_t>> binaries;
};

/** A message as a host (or another plug-in part) might send it. */
class HostMessage final : public HostRefCounted<Vst::IMessage>
{
public:
    HostMessage() : attributes (new HostAttributes()) {}
    ~HostMessage() override { attributes->release(); }

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (sameIid (queried, Vst::IMessage::iid) || sameIid (queried, FUnknown::iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

private:
    std::string id;
    HostAttributes* attributes;
};

/** The host's window frame around a view: accepts every resize request. */
class HostFrame final : public HostRefCounted<IPlugFrame>
{
public:
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        return view->onSize (newSize);
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (sameIid (queried, IPlugFrame::iid) || sameIid (queried, FUnknown::iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
};
/** A host's connection proxy (as the SDK's hosting code makes): hands every message on to the
    other side's connection point, and counts them. */
class ConnectionProxy final : public HostRefCounted<Vst::IConnectionPoint>
{
public:
    explicit ConnectionProxy (Vst::IConnectionPoint* destinationIn) : destination (destinationIn) {}

    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        ++messages;
        return destination->notify (message);
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (sameIid (queried, Vst::IConnectionPoint::iid) || sameIid (queried, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<Vst::IConnectionPoint*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    std::atomic<int> messages{ 0 };

private:
    Vst::IConnectionPoint* destination;
};

/** The test host, able to make messages as the VST 3 interfaces let plug-ins ask. */
class MessagingHost : public HostContext
{
public:
    tresult PLUGIN_API createInstance (TUID cid, TUID queried, void** obj) override
    {
        if (sameIid (cid, Vst::IMessage::iid) && sameIid (queried, Vst::IMessage::iid))
        {
            *obj = static_cast<Vst::IMessage*> (new HostMessage());
            return kResultTrue;
        }
        return HostContext::createInstance (cid, queried, obj);
    }
};
} // namespace testhost
