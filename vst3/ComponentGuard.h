#pragma once

#include "vst3/FiniteParameterChanges.h"
#include "vst3/ForwardedUnitInfo.h"
#include "vst3/GuardedConnection.h"

#include <vector>

namespace quillmere::vst3
{
/** The audio component as hosts see it: one object answers every interface of the component
    (IComponent, IAudioProcessor, IConnectionPoint, IUnitInfo, IProcessContextRequirements), so
    whatever a host asks it for leads back here, never to JUCE's object behind it. It keeps what
    hosts do from hurting them through JUCE's component:

    - A bus arrangement that names more buses than the component has is refused (kResultFalse).
    - setState reads the host's stream to its real end itself (short reads, unseekable ends and
      wrong sizes included), refuses a block larger than any the plug-in writes or whose
      trailer JUCE cannot read safely (see TrailerScreen), and hands JUCE the complete block.
      A refused block leaves the current state as it was.
    - setupProcessing refuses a maximum block size below 1 or above maxBlockSize, where JUCE
      would allocate without bound.
    - process() refuses a negative sample count (kInvalidArgument), and a block JUCE's buffers
      were not prepared for (before initialize, after a bus arrangement without setActive, in
      another sample size than the one set up, with more samples than the maximum block size or
      more channels than at the last preparation): JUCE would write past its buffers. Such a
      block is answered with silence and kResultFalse.
    - Output buses are silenced only in the sample size the setup promised, and only in a block
      that claims that size: a block claiming the other may hold buffers of either size.
    - Bus queries name existing buses only: a direction that is neither input nor output, a
      media type other than audio or events, or an index beyond the buses is refused.
    - A null class identifier, or a connection to a component (this one or another), is refused.
    - Output buses and channels the plug-in does not compute (buses the host never activated,
      channels beyond the bus's arrangement) come back silent, never as the host left them.
    - A non-finite parameter value in process() never reaches a parameter, and the work of
      reading the host's parameter changes is bounded by the block, whatever counts the host
      claims (FiniteParameterChanges).
    - A message that names a controller JUCE would dereference reaches JUCE only while that
      controller is alive.
    - No exception thrown inside JUCE reaches the host (kInternalError instead).
*/
class ComponentGuard final :
    public RefCounted<Steinberg::Vst::IComponent, Steinberg::Vst::IAudioProcessor, Steinberg::Vst::IConnectionPoint,
                      ForwardedUnitInfo, Steinberg::Vst::IProcessContextRequirements, IGuardedConnection>
{
public:
    /** Above this, setupProcessing is refused: 2^20 samples, about 22 s at 48 kHz. */
    static constexpr Steinberg::int32 maxBlockSize = 1 << 20;

    /** Takes over the caller's reference to JUCE's component; null when it is no audio
        processor. The result carries one reference. */
    static ComponentGuard* wrap (Steinberg::Vst::IComponent* juceComponent);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    Steinberg::Vst::IConnectionPoint* PLUGIN_API getJuceConnection() override { return connection; }

    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs,
                                                      Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs,
                                                      Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                     Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    // IComponent
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override;
    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override;
    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& inInfo,
                                                  Steinberg::Vst::RoutingInfo& outInfo) override;
    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;

    // IConnectionPoint
    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override;

    // IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

private:
    ComponentGuard (Steinberg::Vst::IComponent* componentIn, Steinberg::Vst::IAudioProcessor* processorIn);
    ~ComponentGuard() override;

    /** The channels of every audio bus one way, as the component's layout has them now. */
    Steinberg::int32 countChannels (Steinberg::Vst::BusDirection dir, std::vector<Steinberg::int32>* perBus = nullptr);
    void readLayout();

    /** JUCE has just sized its buffers for the current layout and block size. */
    void prepared();
    bool isPreparedFor (const Steinberg::Vst::ProcessData& data) const noexcept;
    Steinberg::tresult processPrepared (Steinberg::Vst::ProcessData& data);

    /** Clears the host's output channels that no bus of ours fills: whole buses for which
        wholeBus(index) is true, and on the others the channels beyond the bus's arrangement. */
    template <typename WholeBus>
    void silenceOutputs (Steinberg::Vst::ProcessData& data, WholeBus&& wholeBus) const noexcept;

    Steinberg::Vst::IComponent* const component;
    Steinberg::Vst::IAudioProcessor* const processor;
    Steinberg::Vst::IConnectionPoint* const connection;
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
} // namespace quillmere::vst3
