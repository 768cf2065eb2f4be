#pragma once

// How the guarded component and controller reach each other's JUCE objects. A host connects the
// guards; JUCE's objects must be connected to each other, not to the guards, to find each other.

#include "vst3/Com.h"

#include <mutex>
#include <set>

namespace quillmere::vst3
{
/** The guards' own interface, by which one guard finds the JUCE object behind another. */
class IGuardedConnection : public Steinberg::FUnknown
{
public:
    virtual Steinberg::Vst::IConnectionPoint* PLUGIN_API getJuceConnection() = 0;

    static const Steinberg::FUID iid;
};

/** What a connection point is connected to on JUCE's side: the JUCE object behind a guard, or
    the host's own connection point (a proxy) as it is. */
Steinberg::Vst::IConnectionPoint* juceSideOf (Steinberg::Vst::IConnectionPoint* other);

//==============================================================================
/** The JUCE controllers alive in this module, by the address JUCE's controller announces itself
    with. JUCE's component takes that address from a message and dereferences it; the component
    guard hands such a message on only while that address is a live controller. */
class LiveControllers
{
public:
    static LiveControllers& ofModule();

    void add (Steinberg::int64 address);
    void remove (Steinberg::int64 address);

    /** Runs call while address stays a live controller; false, without calling, when it is none. */
    template <typename Call>
    bool whileLive (Steinberg::int64 address, Call&& call)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (addresses.count (address) == 0)
            return false;
        call();
        return true;
    }

private:
    std::mutex mutex;
    std::set<Steinberg::int64> addresses;
};
} // namespace quillmere::vst3
