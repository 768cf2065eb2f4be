/*
 * Stands between a VST 3 host and the JUCE audio component it wraps, checking the arguments of
 * host calls, forwarding what passes and turning exceptions into plain results. Objects come from
 * wrap, which collects the JUCE interfaces. Calls that can change the buses run readLayout, which
 * records the current channels; calls after which JUCE's buffers are sized run prepared, which
 * copies those figures as limits. process compares the two through isPreparedFor before JUCE
 * touches a buffer, then silences the outputs nobody filled. Where both are needed, readLayout has
 * to run before prepared.
 */
#include "vst3/ComponentGuard.h"

#include "vst3/StoredBlock.h"
#include "vst3/TrailerScreen.h"

#include <algorithm>

namespace quillmere::vst3
{
using namespace Steinberg;

namespace
{
// BusDirection is a plain integer type, so a host can pass values other than these two.
bool isDirection (Vst::BusDirection dir) noexcept { return dir == Vst::kInput || dir == Vst::kOutput; }
} // namespace

ComponentGuard* ComponentGuard::wrap (Vst::IComponent* juceComponent)
{
    // This query adds a second reference. On success the guard owns both and its destructor
    // releases them; on failure the component's own is released here, so the caller must not use
    // juceComponent after a null result.
    auto* processor = queryFrom<Vst::IAudioProcessor> (*juceComponent);
    if (processor == nullptr)
    {
        juceComponent->release();
        return nullptr;
    }

    return new ComponentGuard (juceComponent, processor);
}

// Members are initialised in the order the header declares them, so component must stay declared
// ahead of connection and contextRequirements, whose initialisers query it.
ComponentGuard::ComponentGuard (Vst::IComponent* componentIn, Vst::IAudioProcessor* processorIn) :
    component (componentIn), processor (processorIn), connection (queryFrom<Vst::IConnectionPoint> (*component)),
    contextRequirements (queryFrom<Vst::IProcessContextRequirements> (*component))
{
    // This member is inherited, so it cannot be set in the initialiser list above.
    forwardedUnitInfo = queryFrom<Vst::IUnitInfo> (*component);
    // jmax keeps a negative count from turning into a huge size_t. The length is fixed from here
    // on, which is why later uses compare their bus index with it.
    outputActive.assign (static_cast<size_t> (juce::jmax (0, component->getBusCount (Vst::kAudio, Vst::kOutput))),
                         false);
    // The vector needs its full length before readLayout runs, because countChannels stores only
    // into entries that exist.
    outputChannels.assign (outputActive.size(), 0);
    readLayout();
}

ComponentGuard::~ComponentGuard()
{
    // The optional interfaces may be null, which releaseAll skips; the component itself goes last.
    releaseAll ({ contextRequirements, forwardedUnitInfo, connection, processor, component });
}

tresult PLUGIN_API ComponentGuard::queryInterface (const TUID queried, void** obj)
{
    // FUnknown is answered through IComponent so that repeated queries give the same pointer, as
    // COM identity demands. Interfaces the JUCE component lacks are not offered, which is why
    // connect, notify and getProcessContextRequirements use their pointers without a null test.
    return answerQuery (queried, obj,
                        { entryFor<FUnknown, Vst::IComponent> (this), entryFor<IPluginBase, Vst::IComponent> (this),
                          entryFor<Vst::IComponent> (this), entryFor<Vst::IAudioProcessor> (this),
                          entryFor<Vst::IConnectionPoint> (this, connection != nullptr),
                          entryFor<Vst::IUnitInfo> (this, forwardedUnitInfo != nullptr),
                          entryFor<Vst::IProcessContextRequirements> (this, contextRequirements != nullptr),
                          entryFor<IGuardedConnection> (this, connection != nullptr) });
}

//==============================================================================
tresult PLUGIN_API ComponentGuard::setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                                       Vst::SpeakerArrangement* outputs, int32 numOuts)
{
    return noThrow (
        [&]
        {
            // A null array is fine as long as its count is 0.
            if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
                return tresult{ kInvalidArgument };

            if (numIns > component->getBusCount (Vst::kAudio, Vst::kInput)
                || numOuts > component->getBusCount (Vst::kAudio, Vst::kOutput))
                return tresult{ kResultFalse };

            // No speaker sits in the top bit; JUCE's conversion of it to a channel type negates
            // the most negative 64-bit number.
            const auto namesTopBit = [] (const Vst::SpeakerArrangement* arrangements, int32 count)
            {
                for (int32 i = 0; i < count; ++i)
                    if ((arrangements[i] & (Vst::SpeakerArrangement{ 1 } << 63)) != 0)
                        return true;
                return false;
            };
            if (namesTopBit (inputs, numIns) || namesTopBit (outputs, numOuts))
                return tresult{ kResultFalse };

            // JUCE may change the layout even where it refuses the one asked for, and re-lays its
            // channel maps without sizing its buffers again: until the next setActive (true) or
            // setupProcessing, no block is processed.
            const auto result = processor->setBusArrangements (inputs, numIns, outputs, numOuts);
            // An active component keeps isPrepared. There the channel totals that readLayout takes
            // next still stop a block when they exceed the prepared ones.
            if (!active)
                isPrepared = false;
            readLayout();
            return result;
        });
}

tresult PLUGIN_API ComponentGuard::getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr)
{
    return noThrow (
        [&]
        {
            if (!isDirection (dir) || index < 0 || index >= component->getBusCount (Vst::kAudio, dir))
                return tresult{ kInvalidArgument };
            return processor->getBusArrangement (dir, index, arr);
        });
}

tresult PLUGIN_API ComponentGuard::canProcessSampleSize (int32 symbolicSampleSize)
{
    return noThrow ([&] { return processor->canProcessSampleSize (symbolicSampleSize); });
}

uint32 PLUGIN_API ComponentGuard::getLatencySamples()
{
    return noThrow (uint32{ 0 }, [&] { return processor->getLatencySamples(); });
}

tresult PLUGIN_API ComponentGuard::setupProcessing (Vst::ProcessSetup& setup)
{
    return noThrow (
        [&]
        {
            // Block sizes from 1 to 1048576 pass. A refused setup never reaches JUCE, so the
            // earlier one stays in force.
            if (setup.maxSamplesPerBlock < 1 || setup.maxSamplesPerBlock > maxBlockSize)
                return tresult{ kResultFalse };

            const auto result = processor->setupProcessing (setup);
            if (result == kResultOk)
            {
                // Both values are kept only once JUCE has accepted the setup, and they must be set
                // before prepared(), which copies setupBlockSize into preparedBlockSize.
                setupBlockSize = setup.maxSamplesPerBlock;
                sampleSize = setup.symbolicSampleSize;
                prepared();
            }
            return result;
        });
}

tresult PLUGIN_API ComponentGuard::setProcessing (TBool state)
{
    return noThrow ([&] { return processor->setProcessing (state); });
}

tresult PLUGIN_API ComponentGuard::process (Vst::ProcessData& data)
{
    return noThrow (
        [&]
        {
            // isPreparedFor tests only the upper bound, so a count of -1 would pass there; it has
            // to be stopped here.
            if (data.numSamples < 0)
                return tresult{ kInvalidArgument };

            if (data.inputParameterChanges != nullptr)
            {
                // JUCE gets finiteChanges in place of the host's list, through the same
                // ProcessData the host passed in.
                finiteChanges.wrap (data.inputParameterChanges, data.numSamples);
                data.inputParameterChanges = &finiteChanges;
            }

            const auto result = processPrepared (data);

            // Takes our own object out of the host's struct once the block is processed. A block
            // that came without changes fails the comparison and is left alone.
            if (data.inputParameterChanges == &finiteChanges)
                data.inputParameterChanges = finiteChanges.wrapped();
            return result;
        });
}

uint32 PLUGIN_API ComponentGuard::getTailSamples()
{
    return noThrow (uint32{ 0 }, [&] { return processor->getTailSamples(); });
}

//==============================================================================
tresult PLUGIN_API ComponentGuard::initialize (FUnknown* context)
{
    return noThrow (
        [&]
        {
            const auto result = component->initialize (context);
            // The order matters: prepared() copies the channel totals that readLayout has just
            // taken. The first preparation also clears any bus activation recorded earlier.
            readLayout();
            prepared();
            return result;
        });
}

tresult PLUGIN_API ComponentGuard::terminate()
{
    return noThrow ([&] { return component->terminate(); });
}

tresult PLUGIN_API ComponentGuard::getControllerClassId (TUID classId)
{
    return noThrow (
        [&]
        {
            if (classId == nullptr)
                return tresult{ kInvalidArgument };
            return component->getControllerClassId (classId);
        });
}

tresult PLUGIN_API ComponentGuard::setIoMode (Vst::IoMode mode)
{
    return noThrow ([&] { return component->setIoMode (mode); });
}

int32 PLUGIN_API ComponentGuard::getBusCount (Vst::MediaType type, Vst::BusDirection dir)
{
    return noThrow (int32{ 0 },
                    [&]
                    {
                        // JUCE takes any direction other than kInput for kOutput.
                        if (!isDirection (dir) || (type != Vst::kAudio && type != Vst::kEvent))
                            return int32{ 0 };
                        return component->getBusCount (type, dir);
                    });
}

tresult PLUGIN_API ComponentGuard::getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                               Vst::BusInfo& bus)
{
    return noThrow (
        [&]
        {
            if (!isDirection (dir) || (type != Vst::kAudio && type != Vst::kEvent))
                return tresult{ kInvalidArgument };
            // An unknown direction or media type is an invalid argument, while an index beyond the
            // existing buses is only a plain refusal.
            if (index < 0 || index >= component->getBusCount (type, dir))
                return tresult{ kResultFalse };
            return component->getBusInfo (type, dir, index, bus);
        });
}

tresult PLUGIN_API ComponentGuard::getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo)
{
    return noThrow ([&] { return component->getRoutingInfo (inInfo, outInfo); });
}

tresult PLUGIN_API ComponentGuard::activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state)
{
    return noThrow (
        [&]
        {
            // JUCE takes any direction other than kInput for kOutput.
            if (!isDirection (dir))
                return tresult{ kInvalidArgument };

            const auto result = component->activateBus (type, dir, index, state);

            // The flag follows the host's wish only when JUCE accepted it. It later decides
            // whether process keeps the bus's output or silences it, so a wrongly kept true would
            // let stale host data through.
            if (result == kResultTrue && type == Vst::kAudio && dir == Vst::kOutput && index >= 0
                && static_cast<size_t> (index) < outputActive.size())
                outputActive[static_cast<size_t> (index)] = state != 0;

            // The layout is read again whatever the answer, so a channel count that grew is
            // noticed by isPreparedFor before the next block.
            readLayout();
            return result;
        });
}

tresult PLUGIN_API ComponentGuard::setActive (TBool state)
{
    return noThrow (
        [&]
        {
            const auto result = component->setActive (state);
            // A refused call changes nothing here. Activation counts as a preparation with the
            // last accepted block size; deactivation leaves isPrepared alone, so only a new bus
            // arrangement withdraws it.
            if (result == kResultOk)
            {
                active = state != 0;
                if (active)
                    prepared();
            }
            return result;
        });
}

tresult PLUGIN_API ComponentGuard::setState (IBStream* state)
{
    return noThrow (
        [&]
        {
            if (state == nullptr)
                return tresult{ kInvalidArgument };

            std::vector<uint8_t> block;
            // The tests run in this order so that TrailerScreen sees only a block that was read
            // completely and is not empty. JUCE's setState is reached after all three, so a
            // refusal cannot leave a half-applied state.
            if (StoredBlock::readFrom (*state, block) != StoredBlock::Outcome::read || block.empty()
                || TrailerScreen::check (block.data(), block.size()) == TrailerScreen::Verdict::damaged)
                return tresult{ kResultFalse };

            // With false, the IPtr takes over the new object's own reference instead of adding
            // another, so leaving the scope releases it; with true the stream would leak.
            const IPtr<BlockStream> whole (new BlockStream (block), false);
            return component->setState (whole);
        });
}

tresult PLUGIN_API ComponentGuard::getState (IBStream* state)
{
    return noThrow (
        [&]
        {
            if (state == nullptr)
                return tresult{ kInvalidArgument };
            return component->getState (state);
        });
}

//==============================================================================
tresult PLUGIN_API ComponentGuard::connect (Vst::IConnectionPoint* other)
{
    return noThrow (
        [&]
        {
            if (other == nullptr)
                return tresult{ kInvalidArgument };

            // A component (this one or another) is no peer: JUCE's would take its messages
            // for the controller's.
            if (auto* otherComponent = queryFrom<Vst::IComponent> (*other))
            {
                // queryFrom added a reference that served only this test, so it is given back at
                // once.
                otherComponent->release();
                return tresult{ kResultFalse };
            }
            return connection->connect (juceSideOf (other));
        });
}

tresult PLUGIN_API ComponentGuard::disconnect (Vst::IConnectionPoint* other)
{
    // The peer goes through juceSideOf here as it does in connect, so that JUCE is asked to drop
    // the same connection point it was given.
    return noThrow ([&] { return connection->disconnect (juceSideOf (other)); });
}

tresult PLUGIN_API ComponentGuard::notify (Vst::IMessage* message)
{
    return noThrow (
        [&]
        {
            if (message == nullptr)
                return tresult{ kInvalidArgument };

            auto* attributes = message->getAttributes();
            // JUCE gets no message that lacks an ID or an attribute list.
            if (attributes == nullptr || message->getMessageID() == nullptr)
                return tresult{ kResultFalse };

            int64 address = 0;
            // A message without this attribute names no controller and goes straight through.
            if (attributes->getInt (compat::juceClient::controllerAddressAttribute, address) != kResultTrue)
                return connection->notify (message);

            // This is the answer when the address belongs to no live controller, since the call
            // below is then not made. Forwarding inside whileLive, not after a separate check,
            // keeps the controller from going away between the check and its use.
            auto result = tresult{ kResultFalse };
            LiveControllers::ofModule().whileLive (address, [&] { result = connection->notify (message); });
            return result;
        });
}

//==============================================================================
uint32 PLUGIN_API ComponentGuard::getProcessContextRequirements()
{
    return noThrow (uint32{ 0 }, [&] { return contextRequirements->getProcessContextRequirements(); });
}

//==============================================================================
int32 ComponentGuard::countChannels (Vst::BusDirection dir, std::vector<int32>* perBus)
{
    int32 total = 0;
    const auto numBuses = component->getBusCount (Vst::kAudio, dir);
    for (int32 i = 0; i < numBuses; ++i)
    {
        Vst::SpeakerArrangement arrangement = 0;
        // A bus whose arrangement JUCE will not give counts as 0 channels. A stereo bus and a mono
        // bus give a total of 3, with 2 and 1 stored in perBus.
        const auto channels = processor->getBusArrangement (dir, i, arrangement) == kResultTrue
                                  ? Vst::SpeakerArr::getChannelCount (arrangement)
                                  : 0;
        total += channels;
        if (perBus != nullptr && static_cast<size_t> (i) < perBus->size())
            (*perBus)[static_cast<size_t> (i)] = channels;
    }
    return total;
}

void ComponentGuard::readLayout()
{
    // Inputs need only their total, for isPreparedFor. Outputs are also kept per bus, because
    // silenceOutputs must know where each bus's own channels end.
    inputChannels = countChannels (Vst::kInput);
    outputChannelTotal = countChannels (Vst::kOutput, &outputChannels);
}

void ComponentGuard::prepared()
{
    // JUCE makes its channel maps at its first preparation; buses a host activated before then
    // (before initialize) are inactive to JUCE, and so to us.
    if (!everPrepared)
        std::fill (outputActive.begin(), outputActive.end(), false);
    everPrepared = true;
    isPrepared = true;
    // From here on these are the limits for process. They stay put when readLayout runs again, and
    // that difference is what reveals a layout that outgrew the buffers.
    preparedInputChannels = inputChannels;
    preparedOutputChannels = outputChannelTotal;
    preparedBlockSize = setupBlockSize;
}

bool ComponentGuard::isPreparedFor (const Vst::ProcessData& data) const noexcept
{
    // Less than was prepared passes, more does not, and the sample size must match exactly. After
    // a preparation for 512 samples and 2 output channels, a block of 256 samples passes and one
    // of 513 fails; if activateBus then raises the total to 6, blocks fail until the next
    // preparation.
    return isPrepared && data.symbolicSampleSize == sampleSize && data.numSamples <= preparedBlockSize
           && inputChannels <= preparedInputChannels && outputChannelTotal <= preparedOutputChannels;
}

tresult ComponentGuard::processPrepared (Vst::ProcessData& data)
{
    // A call with no samples and no buses only delivers parameter changes.
    const auto flushOnly = data.numSamples == 0 && data.numInputs == 0 && data.numOutputs == 0;

    // A flush skips the test because it has no samples to write, so parameter changes get through
    // even before the first preparation.
    if (!flushOnly && !isPreparedFor (data))
    {
        // JUCE is not called for this block, so no bus has been filled and all of them are
        // cleared.
        silenceOutputs (data, [] (size_t) { return true; });
        return kResultFalse;
    }

    const auto result = processor->process (data);

    // This runs after JUCE, since it clears only what JUCE was not meant to fill. The bound is
    // tested first, so a bus the host adds beyond the known ones counts as inactive and is never
    // looked up in the vector.
    silenceOutputs (data, [this] (size_t bus) { return bus >= outputActive.size() || !outputActive[bus]; });
    return result;
}

template <typename WholeBus>
void ComponentGuard::silenceOutputs (Vst::ProcessData& data, WholeBus&& wholeBus) const noexcept
{
    // The buffers are the size the setup promised: a block that claims another sample size may
    // hold buffers of either, so nothing is written into it.
    if (data.outputs == nullptr || data.numSamples <= 0 || data.symbolicSampleSize != sampleSize)
        return;

    const auto numSamples = static_cast<size_t> (data.numSamples);
    // The 32-bit and 64-bit buffer pointers share a union in the SDK's struct, so the sample size
    // alone says which one may be read. Taking float buffers for doubles would write twice their
    // length.
    const auto doublePrecision = sampleSize == Vst::kSample64;

    for (int32 b = 0; b < data.numOutputs; ++b)
    {
        auto& bus = data.outputs[b];
        const auto index = static_cast<size_t> (b);
        // outputChannels is indexed only where wholeBus returns false, so a predicate must return
        // true for any index beyond that vector. If an active bus has a stereo arrangement and the
        // host passes 4 channels, clearing starts at 2 and covers channels 2 and 3.
        const auto firstSilent = wholeBus (index) ? 0 : outputChannels[index];

        for (auto channel = firstSilent; channel < bus.numChannels; ++channel)
        {
            if (doublePrecision)
            {
                // A host may leave the array or single channels null; those are passed over.
                if (bus.channelBuffers64 != nullptr && bus.channelBuffers64[channel] != nullptr)
                    std::fill_n (bus.channelBuffers64[channel], numSamples, 0.0);
            }
            else if (bus.channelBuffers32 != nullptr && bus.channelBuffers32[channel] != nullptr)
                std::fill_n (bus.channelBuffers32[channel], numSamples, 0.0f);
        }
    }
}
} // namespace quillmere::vst3
