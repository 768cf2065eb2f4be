#pragma once

// Included by compat/Vst3PluginFactory.cpp only, after JUCE's and the VST 3 SDK's headers: the
// bridge's reference counting and its guard around JUCE's audio component.

#if JUCE_VERSION < 0x070009

namespace quillmere::compat
{
/** Reference counting for the bridge's own VST 3 objects; the object deletes itself with its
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
            delete this;
        return remaining;
    }

protected:
    /** Hands out one more reference to self, as the interface the caller asked for. */
    Steinberg::tresult answer (Steinberg::FUnknown* self, void** obj)
    {
        addRef();
        *obj = self;
        return Steinberg::kResultOk;
    }

private:
    std::atomic<Steinberg::uint32> refCount{ 1 };
};

/** The audio component as hosts see it, with two corrections to JUCE 7.0.5's answers:

    - A bus arrangement that names more buses than the component has is refused (kResultFalse).
      JUCE 7.0.5's setBusArrangements returns `false` there, which is kResultOk, so hosts were
      told a layout was taken when nothing changed; 7.0.9 refuses it.
    - A stored block that ends with the client's trailer magic but whose trailer cannot fit in
      the block (its length field names more bytes than there are) is refused (kResultFalse) and
      the current state stays. JUCE's client subtracts that length from the block size unchecked
      and reads far outside the block: a host restoring such a damaged block would crash.

    Everything else goes straight to JUCE's component. IComponent and IAudioProcessor are
    answered here; every other interface (connection point, unit info, ...) is JUCE's own
    object, so the controller still finds the component it expects behind the connection.
*/
class ComponentGuard final : public RefCounted<Steinberg::Vst::IComponent, Steinberg::Vst::IAudioProcessor>
{
public:
    /** Takes over the caller's reference to JUCE's component; null when it is no audio
        processor. The result carries one reference. */
    static ComponentGuard* wrap (Steinberg::Vst::IComponent* juceComponent)
    {
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        if (juceComponent->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor))
            != Steinberg::kResultOk)
        {
            juceComponent->release();
            return nullptr;
        }

        return new ComponentGuard (juceComponent, processor);
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using namespace Steinberg;

        if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, IPluginBase::iid)
            || FUnknownPrivate::iidEqual (queried, Vst::IComponent::iid))
            return answer (static_cast<Vst::IComponent*> (this), obj);

        if (FUnknownPrivate::iidEqual (queried, Vst::IAudioProcessor::iid))
            return answer (static_cast<Vst::IAudioProcessor*> (this), obj);

        return component->queryInterface (queried, obj);
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs,
                                                      Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs,
                                                      Steinberg::int32 numOuts) override
    {
        using namespace Steinberg::Vst;

        if (numIns > component->getBusCount (kAudio, kInput) || numOuts > component->getBusCount (kAudio, kOutput))
            return Steinberg::kResultFalse;

        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }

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

    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
    {
        if (state != nullptr && hasDamagedTrailer (*state))
            return Steinberg::kResultFalse;

        return component->setState (state);
    }

    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override { return component->getState (state); }

private:
    /** True when the stream ends with the trailer magic and the trailer (8 zero bytes, the tree,
        its 64-bit little-endian length, the magic) does not fit in the stream. Leaves the stream
        at its start, where JUCE's client reads it from. */
    static bool hasDamagedTrailer (Steinberg::IBStream& state)
    {
        using Steinberg::IBStream;
        static constexpr char magic[] = "JUCEPrivateData";
        constexpr Steinberg::int64 magicSize = sizeof (magic) - 1, lengthSize = 8, paddingSize = 8;

        Steinberg::int64 size = 0;
        bool damaged = false;

        if (state.seek (0, IBStream::kIBSeekEnd, &size) == Steinberg::kResultTrue && size >= magicSize + lengthSize
            && state.seek (size - magicSize - lengthSize, IBStream::kIBSeekSet, nullptr) == Steinberg::kResultTrue)
        {
            unsigned char tail[lengthSize + magicSize] = {};
            Steinberg::int32 numRead = 0;
            if (state.read (tail, static_cast<Steinberg::int32> (sizeof (tail)), &numRead) == Steinberg::kResultTrue
                && numRead == static_cast<Steinberg::int32> (sizeof (tail))
                && std::memcmp (tail + lengthSize, magic, static_cast<size_t> (magicSize)) == 0)
            {
                Steinberg::uint64 treeSize = 0;
                for (int i = 0; i < lengthSize; ++i)
                    treeSize |= static_cast<Steinberg::uint64> (tail[i]) << (8 * i);

                const auto room = static_cast<Steinberg::uint64> (size - magicSize - lengthSize);
                damaged = room < paddingSize || treeSize > room - paddingSize;
            }
        }

        state.seek (0, IBStream::kIBSeekSet, nullptr);
        return damaged;
    }

    ComponentGuard (Steinberg::Vst::IComponent* componentIn, Steinberg::Vst::IAudioProcessor* processorIn) :
        component (componentIn), processor (processorIn)
    {
    }

    ~ComponentGuard() override
    {
        processor->release();
        component->release();
    }

    Steinberg::Vst::IComponent* const component;
    Steinberg::Vst::IAudioProcessor* const processor;

    JUCE_DECLARE_NON_COPYABLE (ComponentGuard)
};
} // namespace quillmere::compat

#endif
