#pragma once

// The small COM toolkit of the host boundary: reference counting for our own VST 3 objects, a
// table-driven queryInterface, and the wrapper that keeps exceptions from reaching a host.
//
// The SDK that JUCE bundles (3.7.2 in JUCE 7.0.5, 3.7.8 in 7.0.9) has IPtr but no FUnknownImpl,
// and JUCE's own helpers (juce_VST3Common.h) belong to its client; so the boundary keeps this
// one header of its own, and uses the SDK's IPtr for the JUCE interfaces it holds.

#include "compat/JuceVst3Client.h"

#include <atomic>
#include <initializer_list>

namespace quillmere::vst3
{
/** One row of an interface table: an identifier and the interface that answers it, or null when
    the object does not offer that interface. */
struct InterfaceEntry
{
    const Steinberg::TUID& iid;
    Steinberg::FUnknown* object;
};

/** The entry answering Interface::iid with self seen as Via (Interface itself, or for a base such
    as FUnknown that several of self's interfaces share, the one that answers it), when offered. */
template <typename Interface, typename Via = Interface, typename Object>
InterfaceEntry entryFor (Object* self, bool offered = true) noexcept
{
    return { Interface::iid.toTUID(),
             offered ? static_cast<Steinberg::FUnknown*> (static_cast<Via*> (self)) : nullptr };
}

/** queryInterface over a table: the first entry whose identifier matches and that is offered
    hands out one more reference. */
Steinberg::tresult answerQuery (const Steinberg::TUID queried, void** obj,
                                std::initializer_list<InterfaceEntry> entries) noexcept;

/** Releases every interface that is not null. */
void releaseAll (std::initializer_list<Steinberg::FUnknown*> interfaces) noexcept;

/** Reference counting for the boundary's own VST 3 objects; the object deletes itself with its
    last release(). */
template <typename... Interfaces>
class RefCounted : public Interfaces...
{
public:
    virtual ~RefCounted() = default;

    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;
        if (remaining == 0)
            lastReleased();
        return remaining;
    }

protected:
    /** The last reference is gone: the object deletes itself, or (where a call into it may
        still be running) leaves that to whoever finishes last. */
    virtual void lastReleased() { delete this; }

private:
    std::atomic<Steinberg::uint32> refCount{ 1 };
};

/** Runs one call into JUCE and turns anything it throws into an answer the host can take: no
    exception ever leaves the plug-in. */
template <typename Result, typename Call>
Result noThrow (Result onException, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return onException;
    }
}

template <typename Call>
Steinberg::tresult noThrow (Call&& call) noexcept
{
    return noThrow (Steinberg::tresult{ Steinberg::kInternalError }, std::forward<Call> (call));
}

/** Asks object for Interface; null when it has none. The result carries one reference. */
template <typename Interface>
Interface* queryFrom (Steinberg::FUnknown& object) noexcept
{
    Interface* result = nullptr;
    if (object.queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) != Steinberg::kResultOk)
        return nullptr;
    return result;
}
} // namespace quillmere::vst3
