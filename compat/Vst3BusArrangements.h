/*
 * Puts a thin wrapper between the host and JUCE's audio component for JUCE versions before 7.0.9;
 * from 7.0.9 on nothing here is compiled. The wrapper holds two counted references to the JUCE
 * component, one per interface, and its own count decides when both are given back. Calls go in
 * through its IComponent or IAudioProcessor side and out through the matching pointer. Only
 * setBusArrangements uses both, asking the component for its bus counts before the processor sees
 * the request. The wrapper stores no layout or processing state, so JUCE's object remains the one
 * source of every answer.
 */
#pragma once

// Included by compat/Vst3PluginFactory.cpp only, after JUCE's and the VST 3 SDK's headers.

#if JUCE_VERSION < 0x070009

namespace quillmere::compat
{
/** The audio component as hosts see it, with one correction to JUCE 7.0.5's answers: a bus
    arrangement that names more buses than the component has is refused (kResultFalse). JUCE
    7.0.5's setBusArrangements returns `false` there, which is kResultOk, so hosts were told a
    layout was taken when nothing changed; 7.0.9 refuses it.

    Everything else goes straight to JUCE's component. IComponent and IAudioProcessor are
    answered here; every other interface (connection point, unit info, ...) is JUCE's own
    object, so the controller still finds the component it expects behind the connection.
*/
class BusArrangementGuard final : public Steinberg::Vst::IComponent, public Steinberg::Vst::IAudioProcessor
{
public:
    /** Takes over the caller's reference to JUCE's component; null when it is no audio
        processor. The result carries one reference. */
    static BusArrangementGuard* wrap (Steinberg::Vst::IComponent* juceComponent)
    {
        // A successful query adds a second reference to JUCE's component, beside the one the
        // caller passed in.
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        if (juceComponent->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor))
            != Steinberg::kResultOk)
        {
            // The caller's reference is used up on this path too, so after a null result the
            // caller must not release the component again.
            juceComponent->release();
            return nullptr;
        }

        // Both references move into the guard without a further addRef; its destructor gives them
        // back.
        return new BusArrangementGuard (juceComponent, processor);
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using namespace Steinberg;

        // Both base classes lead to FUnknown, so the cast has to pick one. Taking the IComponent
        // side each time gives a host the same FUnknown address on every query, which COM-style
        // identity comparison relies on.
        if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, IPluginBase::iid)
            || FUnknownPrivate::iidEqual (queried, Vst::IComponent::iid))
        {
            addRef();
            *obj = static_cast<Vst::IComponent*> (this);
            return kResultOk;
        }

        if (FUnknownPrivate::iidEqual (queried, Vst::IAudioProcessor::iid))
        {
            addRef();
            *obj = static_cast<Vst::IAudioProcessor*> (this);
            return kResultOk;
        }

        // A reference handed out here is counted by JUCE's component and not by refCount, so it
        // does not keep the guard itself alive.
        return component->queryInterface (queried, obj);
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because refCount is gone once the object has deleted
        // itself. The atomic decrement lets exactly one caller see 0.
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs,
                                                      Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs,
                                                      Steinberg::int32 numOuts) override
    {
        using namespace Steinberg::Vst;

        // With one input and one output bus, a request for 2 inputs and 1 output stops here, since
        // 2 > 1, and JUCE's layout is not touched. Equal or smaller counts, such as 1 and 1 or 0
        // and 1, go on to JUCE, which decides on the arrangements themselves.
        if (numIns > component->getBusCount (kAudio, kInput) || numOuts > component->getBusCount (kAudio, kOutput))
            return Steinberg::kResultFalse;

        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }

    // Read from JUCE each time, so after a refused request the host still sees the layout really
    // in force.
    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                     Steinberg::Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }

    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) override
    {
        return processor->canProcessSampleSize (symbolicSampleSize);
    }

    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }

    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override
    {
        return processor->setupProcessing (setup);
    }

    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) override
    {
        return processor->setProcessing (state);
    }

    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override
    {
        return processor->process (data);
    }

    Steinberg::uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    //==============================================================================
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override
    {
        return component->initialize (context);
    }

    Steinberg::tresult PLUGIN_API terminate() override { return component->terminate(); }

    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override
    {
        return component->getControllerClassId (classId);
    }

    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override
    {
        return component->setIoMode (mode);
    }

    // The same counts limit setBusArrangements, so a host that stays within what it is told here
    // is not refused by the guard's own check.
    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override
    {
        return component->getBusCount (type, dir);
    }

    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }

    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& inInfo,
                                                  Steinberg::Vst::RoutingInfo& outInfo) override
    {
        return component->getRoutingInfo (inInfo, outInfo);
    }

    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 index, Steinberg::TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }

    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override { return component->setActive (state); }

    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override { return component->setState (state); }

    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override { return component->getState (state); }

private:
    // Adopts both references as they are; private, so that wrap is the way in and the pointers are
    // known to be non-null.
    BusArrangementGuard (Steinberg::Vst::IComponent* componentIn, Steinberg::Vst::IAudioProcessor* processorIn) :
        component (componentIn), processor (processorIn)
    {
    }

    // Private, so the guard can't be put on the stack or deleted from outside; release() ends its
    // life. Each pointer gives back the one reference it holds.
    virtual ~BusArrangementGuard()
    {
        processor->release();
        component->release();
    }

    // Starts at 1 for the reference wrap returns. Atomic, so that references may be added and
    // released on different threads.
    std::atomic<Steinberg::uint32> refCount{ 1 };
    // This and processor are fixed for the guard's life, which is why the forwarding calls use
    // them without a null check.
    Steinberg::Vst::IComponent* const component;
    Steinberg::Vst::IAudioProcessor* const processor;

    // A copy would release the same two references a second time.
    JUCE_DECLARE_NON_COPYABLE (BusArrangementGuard)
};
} // namespace quillmere::compat

#endif
