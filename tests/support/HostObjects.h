#pragma once

// The host-side objects a test host hands the plug-in: streams that behave the way real hosts'
// streams may (short reads, no seeking, a size that is wrong, failing reads and writes),
// messages (with and without attribute lists), channel contexts, a connection proxy, a host that
// makes messages, a frame for views, parameter changes whose counts lie, and the buses of a
// block. They are reference counted the way the plug-in expects, so it may keep them as long as
// it likes; the scoped ones (HostScoped) live for the call or block the host hands them to.

#include "Vst3Host.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace testhost
{
using namespace Steinberg;

inline bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

/** What every host object answers queryInterface with: itself for each of its interfaces, and
    for FUnknown as the first of them; a reference added for the plug-in. */
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    virtual ~HostObject() = default;

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
        void* found = sameIid (queried, FUnknown::iid) ? static_cast<First*> (this) : nullptr;
        // Else the first of the interfaces that is the one asked for.
        (void) (found != nullptr
                || ((sameIid (queried, Interfaces::iid) && (found = static_cast<Interfaces*> (this)) != nullptr)
                    || ...));
        *obj = found;
        if (found == nullptr)
            return kNoInterface;
        static_cast<First*> (this)->addRef();
        return kResultOk;
    }
};

/** Reference counting for host objects: the object deletes itself with its last release(). */
template <typename... Interfaces>
class HostRefCounted : public HostObject<Interfaces...>
{
public:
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

/** A host object the host keeps for as long as the plug-in may use it (on the host's stack, for
    one call or one block): references count nothing. */
template <typename... Interfaces>
class HostScoped : public HostObject<Interfaces...>
{
public:
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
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

    std::atomic<int> messages{ 0 };

private:
    Vst::IConnectionPoint* destination;
};

/** A message of the host's that has no attribute list. */
class BareMessage final : public HostRefCounted<Vst::IMessage>
{
public:
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }

    std::string id = "TextMessage";
};

/** A channel context as a host hands it over: a name and a colour, and nothing else. */
class ChannelInfo final : public HostRefCounted<Vst::IAttributeList>
{
public:
    ChannelInfo (std::u16string nameIn, int64 colourIn) : name (std::move (nameIn)), colour (colourIn) {}

    tresult PLUGIN_API setInt (AttrID, int64) override { return kResultFalse; }
    tresult PLUGIN_API getInt (AttrID id, int64& value) override
    {
        if (id == nullptr || std::strcmp (id, Vst::ChannelContext::kChannelColorKey) != 0)
            return kResultFalse;
        value = colour;
        return kResultTrue;
    }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString (AttrID id, Vst::TChar* text, uint32 sizeInBytes) override
    {
        const auto bytes = (name.size() + 1) * sizeof (char16_t);
        if (id == nullptr || text == nullptr || std::strcmp (id, Vst::ChannelContext::kChannelNameKey) != 0
            || sizeInBytes < bytes)
            return kResultFalse;
        std::memcpy (text, name.c_str(), bytes);
        return kResultTrue;
    }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    std::u16string name;
    int64 colour;
};

/** Parameter changes whose counts lie: they claim queueCount queues, of which the first is real
    and every other index answers null, and that queue claims pointCount points, at offset 0,
    the first of firstValue and NaN after it. Counts what the plug-in reads. */
class LyingChanges final : public HostScoped<Vst::IParameterChanges>
{
public:
    class Queue final : public HostScoped<Vst::IParamValueQueue>
    {
    public:
        Queue (Vst::ParamID idIn, Vst::ParamValue firstValueIn, int32 pointCountIn) :
            pointCount (pointCountIn), id (idIn), firstValue (firstValueIn)
        {
        }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return pointCount; }
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
        {
            ++pointsRead;
            if (index < 0 || index >= pointCount)
                return kResultFalse;
            sampleOffset = 0;
            value = index == 0 ? firstValue : std::numeric_limits<double>::quiet_NaN();
            return kResultTrue;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        const int32 pointCount;
        std::atomic<int64_t> pointsRead{ 0 };

    private:
        Vst::ParamID id;
        Vst::ParamValue firstValue;
    };

    LyingChanges (Vst::ParamID id, Vst::ParamValue firstValue, int32 queueCountIn, int32 pointCount) :
        queueCount (queueCountIn), queue (id, firstValue, pointCount)
    {
    }

    int32 PLUGIN_API getParameterCount() override { return queueCount; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        ++queuesRead;
        return index == 0 ? &queue : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    const int32 queueCount;
    Queue queue;
    std::atomic<int64_t> queuesRead{ 0 };
};

/** One bus of a block as the host lays it out: numChannels channels of 32-bit samples. */
inline Vst::AudioBusBuffers busOf (int32 numChannels, float** channels)
{
    Vst::AudioBusBuffers bus{};
    bus.numChannels = numChannels;
    bus.channelBuffers32 = channels;
    return bus;
}

/** One bus of a block as the host lays it out: numChannels channels of 64-bit samples. */
inline Vst::AudioBusBuffers busOf (int32 numChannels, double** channels)
{
    Vst::AudioBusBuffers bus{};
    bus.numChannels = numChannels;
    bus.channelBuffers64 = channels;
    return bus;
}

/** A realtime block of numSamples from one input bus to one output bus, claiming the sample size
    given. */
inline Vst::ProcessData blockOf (Vst::AudioBusBuffers& in, Vst::AudioBusBuffers& out, int32 numSamples,
                                 int32 symbolicSampleSize = Vst::kSample32)
{
    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = symbolicSampleSize;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    return data;
}

/** The two halves' connection points joined through a host's proxies, one each way, as the SDK's
    hosting code joins them; disconnect(), or the end of this object, parts them again. */
class ProxiedConnection
{
public:
    ProxiedConnection (Ref<Vst::IConnectionPoint> componentPointIn, Ref<Vst::IConnectionPoint> controllerPointIn) :
        componentPoint (std::move (componentPointIn)), controllerPoint (std::move (controllerPointIn)),
        toController (new ConnectionProxy (controllerPoint.get())),
        toComponent (new ConnectionProxy (componentPoint.get()))
    {
        componentPoint->connect (toController.get());
        controllerPoint->connect (toComponent.get());
    }

    ProxiedConnection (const ProxiedConnection&) = delete;
    ProxiedConnection& operator= (const ProxiedConnection&) = delete;
    ~ProxiedConnection() { disconnect(); }

    void disconnect()
    {
        if (!connected)
            return;
        connected = false;
        componentPoint->disconnect (toController.get());
        controllerPoint->disconnect (toComponent.get());
    }

private:
    Ref<Vst::IConnectionPoint> componentPoint, controllerPoint;

public:
    /** The proxies, each counting the messages it handed on. */
    const Ref<ConnectionProxy> toController, toComponent;

private:
    bool connected = true;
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
