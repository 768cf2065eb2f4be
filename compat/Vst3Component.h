#pragma once

// Included by compat/Vst3PluginFactory.cpp only, after JUCE's and the VST 3 SDK's headers: the
// bridge's reference counting and its guard around JUCE's audio component.

#if JUCE_VERSION < 0x070009

    #include <cmath>
    #include <mutex>
    #include <set>
    #include <vector>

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

inline bool sameIid (const Steinberg::TUID a, const Steinberg::TUID b)
{
    return Steinberg::FUnknownPrivate::iidEqual (a, b);
}

//==============================================================================
/** The guards' own interface, by which one guard finds the JUCE object behind another: a host
    connects the guarded component and controller, and JUCE's objects must be connected to each
    other, not to the guards, to find each other. */
class IGuardedConnection : public Steinberg::FUnknown
{
public:
    virtual Steinberg::Vst::IConnectionPoint* PLUGIN_API getJuceConnection() = 0;
};

static const Steinberg::TUID guardedConnectionIid = INLINE_UID (0x5D0A1F3C, 0x7B2E4C19, 0x9E81A6D4, 0x3C57F20B);

/** What a connection point is connected to on JUCE's side: the JUCE object behind a guard, or
    the host's own connection point (a proxy) as it is. */
inline Steinberg::Vst::IConnectionPoint* juceSideOf (Steinberg::Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return nullptr;

    IGuardedConnection* guarded = nullptr;
    if (other->queryInterface (guardedConnectionIid, reinterpret_cast<void**> (&guarded)) != Steinberg::kResultOk
        || guarded == nullptr)
        return other;

    auto* inner = guarded->getJuceConnection();
    guarded->release();
    return inner != nullptr ? inner : other;
}

//==============================================================================
/** The JUCE controllers alive in this module, by the address JUCE's controller announces itself
    with. JUCE's component takes the integer attribute "JuceVST3EditController" of a message for a
    pointer to a controller; the component guard hands such a message on only while that address
    is a live controller. */
class LiveControllers
{
public:
    static LiveControllers& ofModule()
    {
        static LiveControllers controllers;
        return controllers;
    }

    void add (Steinberg::int64 address)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        addresses.insert (address);
    }

    void remove (Steinberg::int64 address)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        addresses.erase (address);
    }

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
} // namespace quillmere::compat

    #include "compat/Vst3StoredBlock.h"

namespace quillmere::compat
{
//==============================================================================
/** The host's input parameter changes as JUCE's client reads them, with every non-finite value
    left out: a queue's point that is not finite reads as the last finite point before it, and
    a queue with none has no point JUCE can read. JUCE reads one queue at a time, so one queue
    object serves them all; nothing is allocated. */
class FiniteParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    void wrap (Steinberg::Vst::IParameterChanges* hostChanges) noexcept { host = hostChanges; }
    Steinberg::Vst::IParameterChanges* wrapped() const noexcept { return host; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return host->getParameterCount(); }

    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        queue.host = host->getParameterData (index);
        return queue.host != nullptr ? &queue : nullptr;
    }

    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override
    {
        return host->addParameterData (id, index);
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (sameIid (queried, Steinberg::Vst::IParameterChanges::iid) || sameIid (queried, Steinberg::FUnknown::iid))
        {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // A member of the component guard, which outlives every call that hands it out.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Queue final : public Steinberg::Vst::IParamValueQueue
    {
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return host->getParameterId(); }
        Steinberg::int32 PLUGIN_API getPointCount() override { return host->getPointCount(); }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                Steinberg::Vst::ParamValue& value) override
        {
            for (auto i = index; i >= 0; --i)
            {
                Steinberg::int32 offset = 0;
                Steinberg::Vst::ParamValue pointValue = 0.0;
                const auto result = host->getPoint (i, offset, pointValue);

                if (result != Steinberg::kResultTrue)
                    return result;

                if (std::isfinite (pointValue))
                {
                    sampleOffset = offset;
                    value = pointValue;
                    return Steinberg::kResultTrue;
                }
            }
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                                Steinberg::int32& index) override
        {
            return host->addPoint (sampleOffset, value, index);
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
        {
            if (sameIid (queried, Steinberg::Vst::IParamValueQueue::iid) || sameIid (queried, Steinberg::FUnknown::iid))
            {
                *obj = this;
                return Steinberg::kResultOk;
            }
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::IParamValueQueue* host = nullptr;
    };

    Steinberg::Vst::IParameterChanges* host = nullptr;
    Queue queue;
};

//==============================================================================
/** IUnitInfo for a guard (ComponentGuard, ControllerGuard): every call goes to the JUCE object the
    guard holds as unitInfo, and nothing JUCE throws reaches the host. */
template <typename Guard>
class ForwardedUnitInfo : public Steinberg::Vst::IUnitInfo
{
public:
    Steinberg::int32 PLUGIN_API getUnitCount() override
    {
        return noThrow (Steinberg::int32{ 0 }, [&] { return guarded().unitInfo->getUnitCount(); });
    }

    Steinberg::tresult PLUGIN_API getUnitInfo (Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override
    {
        return noThrow ([&] { return guarded().unitInfo->getUnitInfo (unitIndex, info); });
    }

    Steinberg::int32 PLUGIN_API getProgramListCount() override
    {
        return noThrow (Steinberg::int32{ 0 }, [&] { return guarded().unitInfo->getProgramListCount(); });
    }

    Steinberg::tresult PLUGIN_API getProgramListInfo (Steinberg::int32 listIndex,
                                                      Steinberg::Vst::ProgramListInfo& info) override
    {
        return noThrow ([&] { return guarded().unitInfo->getProgramListInfo (listIndex, info); });
    }

    Steinberg::tresult PLUGIN_API getProgramName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::String128 name) override
    {
        return noThrow ([&] { return guarded().unitInfo->getProgramName (listId, programIndex, name); });
    }

    Steinberg::tresult PLUGIN_API getProgramInfo (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::CString attributeId,
                                                  Steinberg::Vst::String128 attributeValue) override
    {
        return noThrow (
            [&] { return guarded().unitInfo->getProgramInfo (listId, programIndex, attributeId, attributeValue); });
    }

    Steinberg::tresult PLUGIN_API hasProgramPitchNames (Steinberg::Vst::ProgramListID listId,
                                                        Steinberg::int32 programIndex) override
    {
        return noThrow ([&] { return guarded().unitInfo->hasProgramPitchNames (listId, programIndex); });
    }

    Steinberg::tresult PLUGIN_API getProgramPitchName (Steinberg::Vst::ProgramListID listId,
                                                       Steinberg::int32 programIndex, Steinberg::int16 midiPitch,
                                                       Steinberg::Vst::String128 name) override
    {
        return noThrow ([&]
                        { return guarded().unitInfo->getProgramPitchName (listId, programIndex, midiPitch, name); });
    }

    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override
    {
        return noThrow (Steinberg::Vst::UnitID{ Steinberg::Vst::kRootUnitId },
                        [&] { return guarded().unitInfo->getSelectedUnit(); });
    }

    Steinberg::tresult PLUGIN_API selectUnit (Steinberg::Vst::UnitID unitId) override
    {
        return noThrow ([&] { return guarded().unitInfo->selectUnit (unitId); });
    }

    Steinberg::tresult PLUGIN_API getUnitByBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                                Steinberg::int32 busIndex, Steinberg::int32 channel,
                                                Steinberg::Vst::UnitID& unitId) override
    {
        return noThrow ([&] { return guarded().unitInfo->getUnitByBus (type, dir, busIndex, channel, unitId); });
    }

    Steinberg::tresult PLUGIN_API setUnitProgramData (Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                      Steinberg::IBStream* data) override
    {
        return noThrow ([&] { return guarded().unitInfo->setUnitProgramData (listOrUnitId, programIndex, data); });
    }

private:
    Guard& guarded() { return static_cast<Guard&> (*this); }
};

//==============================================================================
/** The audio component as hosts see it: one object answers every interface of the component
    (IComponent, IAudioProcessor, IConnectionPoint, IUnitInfo, IProcessContextRequirements), so
    whatever a host asks it for leads back here, never to JUCE's object behind it. It corrects
    JUCE 7.0.5's answers where they would hurt a host:

    - A bus arrangement that names more buses than the component has is refused (kResultFalse);
      JUCE 7.0.5 answers kResultOk there although nothing changed.
    - setState reads the host's stream to its real end itself (short reads, unseekable ends and
      wrong sizes included), refuses a block larger than any the plug-in writes or whose
      trailer JUCE cannot read safely (see TrailerScreen), and hands JUCE the complete block.
      A refused block leaves the current state as it was.
    - setupProcessing refuses a maximum block size below 1 or above maxBlockSize, where JUCE
      would allocate without bound.
    - process() refuses a negative sample count (kInvalidArgument), and a block JUCE's buffers
      were not prepared for (before initialize, after a bus arrangement without setActive, in
      another sample size than the one set up, with more samples than the maximum block size or
      more channels than at the last preparation):
      JUCE would write past its buffers. Such a block is answered with silence and kResultFalse.
    - Output buses and channels the plug-in does not compute (buses the host never activated,
      channels beyond the bus's arrangement) come back silent, never as the host left them.
    - A non-finite parameter value in process() never reaches a parameter.
    - A message that names a controller JUCE would dereference reaches JUCE only while that
      controller is alive.
    - No exception thrown inside JUCE reaches the host (kInternalError instead).
*/
class ComponentGuard final :
    public RefCounted<Steinberg::Vst::IComponent, Steinberg::Vst::IAudioProcessor, Steinberg::Vst::IConnectionPoint,
                      ForwardedUnitInfo<ComponentGuard>, Steinberg::Vst::IProcessContextRequirements,
                      IGuardedConnection>
{
public:
    /** Above this, setupProcessing is refused: 2^20 samples, about 22 s at 48 kHz. */
    static constexpr Steinberg::int32 maxBlockSize = 1 << 20;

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

        if (obj == nullptr)
            return kInvalidArgument;

        if (sameIid (queried, FUnknown::iid) || sameIid (queried, IPluginBase::iid)
            || sameIid (queried, Vst::IComponent::iid))
            return answer (static_cast<Vst::IComponent*> (this), obj);

        if (sameIid (queried, Vst::IAudioProcessor::iid))
            return answer (static_cast<Vst::IAudioProcessor*> (this), obj);

        if (connection != nullptr && sameIid (queried, Vst::IConnectionPoint::iid))
            return answer (static_cast<Vst::IConnectionPoint*> (this), obj);

        if (unitInfo != nullptr && sameIid (queried, Vst::IUnitInfo::iid))
            return answer (static_cast<Vst::IUnitInfo*> (this), obj);

        if (contextRequirements != nullptr && sameIid (queried, Vst::IProcessContextRequirements::iid))
            return answer (static_cast<Vst::IProcessContextRequirements*> (this), obj);

        if (connection != nullptr && sameIid (queried, guardedConnectionIid))
            return answer (static_cast<IGuardedConnection*> (this), obj);

        *obj = nullptr;
        return kNoInterface;
    }

    Steinberg::Vst::IConnectionPoint* PLUGIN_API getJuceConnection() override { return connection; }

    //==============================================================================
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs,
                                                      Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs,
                                                      Steinberg::int32 numOuts) override
    {
        using namespace Steinberg::Vst;

        return noThrow (
            [&]
            {
                if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr)
                    || (numOuts > 0 && outputs == nullptr))
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                if (numIns > component->getBusCount (kAudio, kInput)
                    || numOuts > component->getBusCount (kAudio, kOutput))
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                // No speaker sits in the top bit; JUCE's conversion of it to a channel type
                // negates the most negative 64-bit number.
                const auto namesTopBit = [] (const SpeakerArrangement* arrangements, Steinberg::int32 count)
                {
                    for (Steinberg::int32 i = 0; i < count; ++i)
                        if ((arrangements[i] & (SpeakerArrangement{ 1 } << 63)) != 0)
                            return true;
                    return false;
                };
                if (namesTopBit (inputs, numIns) || namesTopBit (outputs, numOuts))
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                // JUCE may change the layout even where it refuses the one asked for, and re-lays its
                // channel maps without sizing its buffers again: until the next setActive (true) or
                // setupProcessing, no block is processed.
                const auto result = processor->setBusArrangements (inputs, numIns, outputs, numOuts);
                if (!active)
                    isPrepared = false;
                readLayout();
                return result;
            });
    }

    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                     Steinberg::Vst::SpeakerArrangement& arr) override
    {
        return noThrow ([&] { return processor->getBusArrangement (dir, index, arr); });
    }

    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) override
    {
        return noThrow ([&] { return processor->canProcessSampleSize (symbolicSampleSize); });
    }

    Steinberg::uint32 PLUGIN_API getLatencySamples() override
    {
        return noThrow (Steinberg::uint32{ 0 }, [&] { return processor->getLatencySamples(); });
    }

    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override
    {
        return noThrow (
            [&]
            {
                if (setup.maxSamplesPerBlock < 1 || setup.maxSamplesPerBlock > maxBlockSize)
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                const auto result = processor->setupProcessing (setup);
                if (result == Steinberg::kResultOk)
                {
                    setupBlockSize = setup.maxSamplesPerBlock;
                    sampleSize = setup.symbolicSampleSize;
                    prepared();
                }
                return result;
            });
    }

    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) override
    {
        return noThrow ([&] { return processor->setProcessing (state); });
    }

    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override
    {
        return noThrow (
            [&]
            {
                if (data.numSamples < 0)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                if (data.inputParameterChanges != nullptr)
                {
                    finiteChanges.wrap (data.inputParameterChanges);
                    data.inputParameterChanges = &finiteChanges;
                }

                const auto result = processPrepared (data);

                if (data.inputParameterChanges == &finiteChanges)
                    data.inputParameterChanges = finiteChanges.wrapped();
                return result;
            });
    }

    Steinberg::uint32 PLUGIN_API getTailSamples() override
    {
        return noThrow (Steinberg::uint32{ 0 }, [&] { return processor->getTailSamples(); });
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override
    {
        return noThrow (
            [&]
            {
                const auto result = component->initialize (context);
                readLayout();
                prepared();
                return result;
            });
    }

    Steinberg::tresult PLUGIN_API terminate() override
    {
        return noThrow ([&] { return component->terminate(); });
    }

    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override
    {
        return noThrow ([&] { return component->getControllerClassId (classId); });
    }

    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override
    {
        return noThrow ([&] { return component->setIoMode (mode); });
    }

    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override
    {
        return noThrow (Steinberg::int32{ 0 }, [&] { return component->getBusCount (type, dir); });
    }

    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override
    {
        return noThrow ([&] { return component->getBusInfo (type, dir, index, bus); });
    }

    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& inInfo,
                                                  Steinberg::Vst::RoutingInfo& outInfo) override
    {
        return noThrow ([&] { return component->getRoutingInfo (inInfo, outInfo); });
    }

    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 index, Steinberg::TBool state) override
    {
        return noThrow (
            [&]
            {
                // JUCE takes any direction other than kInput for kOutput.
                if (dir != Steinberg::Vst::kInput && dir != Steinberg::Vst::kOutput)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                const auto result = component->activateBus (type, dir, index, state);

                if (result == Steinberg::kResultTrue && type == Steinberg::Vst::kAudio && dir == Steinberg::Vst::kOutput
                    && index >= 0 && static_cast<size_t> (index) < outputActive.size())
                    outputActive[static_cast<size_t> (index)] = state != 0;

                readLayout();
                return result;
            });
    }

    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override
    {
        return noThrow (
            [&]
            {
                const auto result = component->setActive (state);
                if (result == Steinberg::kResultOk)
                {
                    active = state != 0;
                    if (active)
                        prepared();
                }
                return result;
            });
    }

    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
    {
        return noThrow (
            [&]
            {
                if (state == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                std::vector<uint8_t> block;
                if (StoredBlock::readFrom (*state, block) != StoredBlock::Outcome::read || block.empty()
                    || TrailerScreen::check (block.data(), block.size()) == TrailerScreen::Verdict::damaged)
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                auto* whole = new BlockStream (block);
                const auto result = component->setState (whole);
                whole->release();
                return result;
            });
    }

    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override
    {
        return noThrow (
            [&]
            {
                if (state == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };
                return component->getState (state);
            });
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override
    {
        return noThrow ([&] { return connection->connect (juceSideOf (other)); });
    }

    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override
    {
        return noThrow ([&] { return connection->disconnect (juceSideOf (other)); });
    }

    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override
    {
        return noThrow (
            [&]
            {
                if (message == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                auto* attributes = message->getAttributes();
                if (attributes == nullptr)
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                Steinberg::int64 address = 0;
                if (attributes->getInt ("JuceVST3EditController", address) != Steinberg::kResultTrue)
                    return connection->notify (message);

                auto result = Steinberg::tresult{ Steinberg::kResultFalse };
                LiveControllers::ofModule().whileLive (address, [&] { result = connection->notify (message); });
                return result;
            });
    }

    //==============================================================================
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override
    {
        return noThrow (Steinberg::uint32{ 0 }, [&] { return contextRequirements->getProcessContextRequirements(); });
    }

private:
    ComponentGuard (Steinberg::Vst::IComponent* componentIn, Steinberg::Vst::IAudioProcessor* processorIn) :
        component (componentIn), processor (processorIn), connection (query<Steinberg::Vst::IConnectionPoint>()),
        unitInfo (query<Steinberg::Vst::IUnitInfo>()),
        contextRequirements (query<Steinberg::Vst::IProcessContextRequirements>())
    {
        outputActive.assign (static_cast<size_t> (juce::jmax (
                                 0, component->getBusCount (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput))),
                             false);
        outputChannels.assign (outputActive.size(), 0);
        readLayout();
    }

    ~ComponentGuard() override
    {
        for (auto* juceInterface : std::initializer_list<Steinberg::FUnknown*>{ contextRequirements, unitInfo,
                                                                                connection, processor, component })
            if (juceInterface != nullptr)
                juceInterface->release();
    }

    template <typename Interface>
    Interface* query()
    {
        Interface* result = nullptr;
        if (component->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) != Steinberg::kResultOk)
            return nullptr;
        return result;
    }

    //==============================================================================
    /** The channels of every audio bus one way, as the component's layout has them now. */
    Steinberg::int32 countChannels (Steinberg::Vst::BusDirection dir, std::vector<Steinberg::int32>* perBus = nullptr)
    {
        Steinberg::int32 total = 0;
        const auto numBuses = component->getBusCount (Steinberg::Vst::kAudio, dir);
        for (Steinberg::int32 i = 0; i < numBuses; ++i)
        {
            Steinberg::Vst::SpeakerArrangement arrangement = 0;
            const auto channels = processor->getBusArrangement (dir, i, arrangement) == Steinberg::kResultTrue
                                      ? Steinberg::Vst::SpeakerArr::getChannelCount (arrangement)
                                      : 0;
            total += channels;
            if (perBus != nullptr && static_cast<size_t> (i) < perBus->size())
                (*perBus)[static_cast<size_t> (i)] = channels;
        }
        return total;
    }

    void readLayout()
    {
        inputChannels = countChannels (Steinberg::Vst::kInput);
        outputChannelTotal = countChannels (Steinberg::Vst::kOutput, &outputChannels);
    }

    /** JUCE has just sized its buffers for the current layout and block size. */
    void prepared()
    {
        // JUCE makes its channel maps at its first preparation; buses a host activated before
        // then (before initialize) are inactive to JUCE, and so to us.
        if (!everPrepared)
            std::fill (outputActive.begin(), outputActive.end(), false);
        everPrepared = true;
        isPrepared = true;
        preparedInputChannels = inputChannels;
        preparedOutputChannels = outputChannelTotal;
        preparedBlockSize = setupBlockSize;
    }

    bool isPreparedFor (const Steinberg::Vst::ProcessData& data) const noexcept
    {
        return isPrepared && data.symbolicSampleSize == sampleSize && data.numSamples <= preparedBlockSize
               && inputChannels <= preparedInputChannels && outputChannelTotal <= preparedOutputChannels;
    }

    Steinberg::tresult processPrepared (Steinberg::Vst::ProcessData& data)
    {
        // A call with no samples and no buses only delivers parameter changes.
        const auto flushOnly = data.numSamples == 0 && data.numInputs == 0 && data.numOutputs == 0;

        if (!flushOnly && !isPreparedFor (data))
        {
            silenceOutputs (data, [] (size_t) { return true; });
            return Steinberg::kResultFalse;
        }

        const auto result = processor->process (data);

        silenceOutputs (data, [this] (size_t bus) { return bus >= outputActive.size() || !outputActive[bus]; });
        return result;
    }

    /** Clears the host's output channels that no bus of ours fills: whole buses for which
        wholeBus(index) is true, and on the others the channels beyond the bus's arrangement. */
    template <typename WholeBus>
    void silenceOutputs (Steinberg::Vst::ProcessData& data, WholeBus&& wholeBus) const noexcept
    {
        if (data.outputs == nullptr || data.numSamples <= 0)
            return;

        const auto numSamples = static_cast<size_t> (data.numSamples);
        const auto doublePrecision = data.symbolicSampleSize == Steinberg::Vst::kSample64;

        for (Steinberg::int32 b = 0; b < data.numOutputs; ++b)
        {
            auto& bus = data.outputs[b];
            const auto index = static_cast<size_t> (b);
            const auto firstSilent = wholeBus (index) ? 0 : outputChannels[index];

            for (auto channel = firstSilent; channel < bus.numChannels; ++channel)
            {
                if (doublePrecision)
                {
                    if (bus.channelBuffers64 != nullptr && bus.channelBuffers64[channel] != nullptr)
                        std::fill_n (bus.channelBuffers64[channel], numSamples, 0.0);
                }
                else if (bus.channelBuffers32 != nullptr && bus.channelBuffers32[channel] != nullptr)
                    std::fill_n (bus.channelBuffers32[channel], numSamples, 0.0f);
            }
        }
    }

    Steinberg::Vst::IComponent* const component;
    Steinberg::Vst::IAudioProcessor* const processor;
    Steinberg::Vst::IConnectionPoint* const connection;
    friend class ForwardedUnitInfo<ComponentGuard>;
    Steinberg::Vst::IUnitInfo* const unitInfo;
    Steinberg::Vst::IProcessContextRequirements* const contextRequirements;

    // What JUCE's buffers were last prepared for, and the layout as it is now. JUCE's client
    // prepares nothing before initialize, and starts with a maximum block size of 1024.
    bool isPrepared = false, everPrepared = false, active = false;
    Steinberg::int32 sampleSize = Steinberg::Vst::kSample32;
    Steinberg::int32 setupBlockSize = 1024, preparedBlockSize = 1024;
    Steinberg::int32 inputChannels = 0, outputChannelTotal = 0;
    Steinberg::int32 preparedInputChannels = 0, preparedOutputChannels = 0;
    std::vector<bool> outputActive;
    std::vector<Steinberg::int32> outputChannels;

    FiniteParameterChanges finiteChanges;

    JUCE_DECLARE_NON_COPYABLE (ComponentGuard)
};
} // namespace quillmere::compat

#endif
