/*
 * Stands between JUCE's controller and view and the host objects they call. Queries are answered
 * by the wrapper first and go to the host only for interfaces it does not offer itself. Calls that
 * may make the host tear down its caller run inside a DeferredTeardown::Callback, with noThrow
 * within it. The attribute list and message are complete objects of our own, used by
 * HostContextGuard::createInstance when the host supplies no usable message. The guards hold
 * references to the host objects they wrap until they are destroyed.
 */
#include "vst3/HostCallbacks.h"

#include <cstring>

namespace quillmere::vst3
{
using namespace Steinberg;

// hostIn must not be null: it is dereferenced here. host2 stays null when the host lacks the
// second interface, and the methods that need it then answer kNotImplemented.
HandlerGuard::HandlerGuard (Vst::IComponentHandler* hostIn, std::shared_ptr<DeferredTeardown> teardownIn) :
    host (hostIn), host2 (queryFrom<Vst::IComponentHandler2> (*hostIn)), teardown (std::move (teardownIn))
{
    host->addRef();
}

HandlerGuard::~HandlerGuard() { releaseAll ({ host2, host }); }

tresult PLUGIN_API HandlerGuard::queryInterface (const TUID queried, void** obj)
{
    const auto result =
        answerQuery (queried, obj,
                     { entryFor<FUnknown, Vst::IComponentHandler> (this), entryFor<Vst::IComponentHandler> (this),
                       entryFor<Vst::IComponentHandler2> (this, host2 != nullptr) });
    // A null obj must not go on to the host, which would be asked to write through it.
    if (result == kResultOk || obj == nullptr)
        return result;
    // What the host returns here is its own object, so calls on it do not pass through callHost.
    return noThrow ([&] { return host->queryInterface (queried, obj); });
}

template <typename Call>
tresult HandlerGuard::callHost (Call&& call)
{
    // Declared before the call, the scope ends after noThrow has returned, so it covers the whole
    // host call, also one that throws.
    const DeferredTeardown::Callback scope (teardown);
    return noThrow (std::forward<Call> (call));
}

tresult PLUGIN_API HandlerGuard::beginEdit (Vst::ParamID id)
{
    return callHost ([&] { return host->beginEdit (id); });
}

tresult PLUGIN_API HandlerGuard::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    return callHost ([&] { return host->performEdit (id, valueNormalized); });
}

tresult PLUGIN_API HandlerGuard::endEdit (Vst::ParamID id)
{
    return callHost ([&] { return host->endEdit (id); });
}

tresult PLUGIN_API HandlerGuard::restartComponent (int32 flags)
{
    return callHost ([&] { return host->restartComponent (flags); });
}

tresult PLUGIN_API HandlerGuard::setDirty (TBool state)
{
    return host2 == nullptr ? kNotImplemented : callHost ([&] { return host2->setDirty (state); });
}

tresult PLUGIN_API HandlerGuard::requestOpenEditor (FIDString name)
{
    return host2 == nullptr ? kNotImplemented : callHost ([&] { return host2->requestOpenEditor (name); });
}

tresult PLUGIN_API HandlerGuard::startGroupEdit()
{
    return host2 == nullptr ? kNotImplemented : callHost ([&] { return host2->startGroupEdit(); });
}

tresult PLUGIN_API HandlerGuard::finishGroupEdit()
{
    return host2 == nullptr ? kNotImplemented : callHost ([&] { return host2->finishGroupEdit(); });
}

//==============================================================================
FrameGuard::FrameGuard (IPlugFrame* hostIn, IPlugView* hostsViewIn, std::shared_ptr<DeferredTeardown> teardownIn) :
    host (hostIn), hostsView (hostsViewIn), teardown (std::move (teardownIn))
{
    // Only the frame is referenced. The view is a bare pointer, so forgetView must be called
    // before the view is destroyed.
    host->addRef();
}

FrameGuard::~FrameGuard() { host->release(); }

tresult PLUGIN_API FrameGuard::queryInterface (const TUID queried, void** obj)
{
    const auto result =
        answerQuery (queried, obj, { entryFor<FUnknown, IPlugFrame> (this), entryFor<IPlugFrame> (this) });
    if (result == kResultOk || obj == nullptr)
        return result;
    return noThrow ([&] { return host->queryInterface (queried, obj); });
}

// The view passed in is JUCE's own, which the host does not know, so it is ignored and hostsView
// is sent instead.
tresult PLUGIN_API FrameGuard::resizeView (IPlugView*, ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;

    // Loaded once into a local, so that a forgetView between the test and the call cannot turn the
    // argument null.
    auto* view = hostsView.load();
    if (view == nullptr)
        return kResultFalse;

    // Stored before the host is called, because the host may ask the view about this size from
    // inside resizeView. A size of 800 by 600 is kept as 800 in the upper 32 bits and 600 in the
    // lower; a negative side stores none. A refusal by the host does not clear it.
    requested.store (pack (newSize->getWidth(), newSize->getHeight()));
    const DeferredTeardown::Callback scope (teardown);
    return noThrow ([&] { return host->resizeView (view, newSize); });
}

//==============================================================================
tresult PLUGIN_API AttributeList::queryInterface (const TUID queried, void** obj)
{
    return answerQuery (queried, obj,
                        { entryFor<FUnknown, Vst::IAttributeList> (this), entryFor<Vst::IAttributeList> (this) });
}

// Each value type has its own map, so an int and a float under the same id do not replace each
// other; setting the same type again does.
tresult PLUGIN_API AttributeList::setInt (AttrID id, int64 value)
{
    if (id == nullptr)
        return kInvalidArgument;
    ints[id] = value;
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::getInt (AttrID id, int64& value)
{
    // A null id is turned into "not found" here, since a std::string key cannot be built from a
    // null pointer.
    const auto found = id != nullptr ? ints.find (id) : ints.end();
    if (found == ints.end())
        return kResultFalse;
    value = found->second;
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::setFloat (AttrID id, double value)
{
    if (id == nullptr)
        return kInvalidArgument;
    floats[id] = value;
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::getFloat (AttrID id, double& value)
{
    const auto found = id != nullptr ? floats.find (id) : floats.end();
    if (found == floats.end())
        return kResultFalse;
    value = found->second;
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::setString (AttrID id, const Vst::TChar* string)
{
    if (id == nullptr || string == nullptr)
        return kInvalidArgument;
    // The text is copied up to its terminating zero, which the caller must supply.
    strings[id] = std::u16string (reinterpret_cast<const char16_t*> (string));
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    const auto found = id != nullptr ? strings.find (id) : strings.end();
    // There must be room for at least the terminator; with less, the subtraction below would wrap
    // round to a huge count.
    if (found == strings.end() || string == nullptr || sizeInBytes < sizeof (Vst::TChar))
        return kResultFalse;
    // The size is in bytes and one unit is kept for the terminator: 8 bytes give room for 3
    // characters, so "Hello" is returned as "Hel", still with kResultTrue.
    const auto room = sizeInBytes / sizeof (Vst::TChar) - 1;
    const auto length = std::min (room, found->second.size());
    std::memcpy (string, found->second.data(), length * sizeof (Vst::TChar));
    string[length] = 0;
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::setBinary (AttrID id, const void* data, uint32 sizeInBytes)
{
    // Null data with size 0 is accepted and stores an empty entry, which getBinary then finds.
    if (id == nullptr || (data == nullptr && sizeInBytes > 0))
        return kInvalidArgument;
    const auto* bytes = static_cast<const char*> (data);
    binaries[id] = std::vector<char> (bytes, bytes + sizeInBytes);
    return kResultTrue;
}

tresult PLUGIN_API AttributeList::getBinary (AttrID id, const void*& data, uint32& sizeInBytes)
{
    const auto found = id != nullptr ? binaries.find (id) : binaries.end();
    if (found == binaries.end())
        return kResultFalse;
    // The caller gets a pointer into the list's own storage, valid until this id is set again or
    // the list is destroyed.
    data = found->second.data();
    sizeInBytes = static_cast<uint32> (found->second.size());
    return kResultTrue;
}

//==============================================================================
Message::Message() : attributes (new AttributeList()) {}

// Gives back the reference the list was created with; anyone who added their own keeps the list
// beyond the message.
Message::~Message() { attributes->release(); }

tresult PLUGIN_API Message::queryInterface (const TUID queried, void** obj)
{
    return answerQuery (queried, obj, { entryFor<FUnknown, Vst::IMessage> (this), entryFor<Vst::IMessage> (this) });
}

bool isUsableMessage (Vst::IMessage* message) noexcept
{
    if (message == nullptr)
        return false;

    return noThrow (false,
                    [&]
                    {
                        auto* asked = queryFrom<Vst::IMessage> (*message);
                        if (asked == nullptr)
                            return false;
                        const auto same = asked == message;
                        asked->release();
                        // getAttributes is called only when the object named itself as the
                        // IMessage; otherwise this pointer need not lead to that method at all.
                        return same && message->getAttributes() != nullptr;
                    });
}

//==============================================================================
HostContextGuard::HostContextGuard (FUnknown* hostIn) :
    host (hostIn), hostApplication (hostIn != nullptr ? queryFrom<Vst::IHostApplication> (*hostIn) : nullptr)
{
    // Unlike the other guards, this one may be made without a host; queries then end with our own
    // answer.
    if (host != nullptr)
        host->addRef();
}

HostContextGuard::~HostContextGuard() { releaseAll ({ hostApplication, host }); }

tresult PLUGIN_API HostContextGuard::queryInterface (const TUID queried, void** obj)
{
    const auto result = answerQuery (
        queried, obj, { entryFor<FUnknown, Vst::IHostApplication> (this), entryFor<Vst::IHostApplication> (this) });
    if (result == kResultOk || obj == nullptr || host == nullptr)
        return result;
    return noThrow ([&] { return host->queryInterface (queried, obj); });
}

tresult PLUGIN_API HostContextGuard::getName (Vst::String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    if (hostApplication == nullptr)
        return kResultFalse;
    return noThrow ([&] { return hostApplication->getName (name); });
}

tresult PLUGIN_API HostContextGuard::createInstance (TUID cid, TUID queried, void** obj)
{
    if (obj == nullptr || cid == nullptr || queried == nullptr)
        return kInvalidArgument;
    *obj = nullptr;

    // Both the class and the interface must be IMessage for our own message to be a valid
    // replacement.
    const auto isMessage =
        FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual (queried, Vst::IMessage::iid);

    if (hostApplication != nullptr)
    {
        // The host writes to a local, so an object that fails the test below never shows up in the
        // caller's obj.
        void* made = nullptr;
        const auto result = noThrow ([&] { return hostApplication->createInstance (cid, queried, &made); });

        // Other classes are the host's business: its result goes back unchanged, and its object
        // only with kResultOk.
        if (!isMessage)
        {
            *obj = result == kResultOk ? made : nullptr;
            return result;
        }

        auto* message = static_cast<Vst::IMessage*> (made);
        if (result == kResultOk && isUsableMessage (message))
        {
            *obj = message;
            return kResultOk;
        }
        // Something that is no usable message: it goes back to the host, as any FUnknown.
        if (result == kResultOk && made != nullptr)
            noThrow (uint32{ 0 }, [&] { return static_cast<FUnknown*> (made)->release(); });
    }

    // Reached for another class only when there is no host application to ask.
    if (!isMessage)
        return kNotImplemented;

    *obj = static_cast<Vst::IMessage*> (new Message());
    // The caller owns the new message's first reference and must release it.
    return kResultOk;
}
} // namespace quillmere::vst3
