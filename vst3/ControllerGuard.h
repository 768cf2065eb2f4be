#pragma once

#include "vst3/DeferredTeardown.h"
#include "vst3/ForwardedUnitInfo.h"
#include "vst3/GuardedConnection.h"

#include <memory>
#include <mutex>
#include <vector>

namespace quillmere::vst3
{
class ViewGuard;

/** The edit controller as hosts see it: one object answers every interface of the controller
    (IEditController, IEditController2, IConnectionPoint, IMidiMapping, IUnitInfo and the channel
    context listener), never JUCE's object behind it. It keeps what hosts do from hurting them
    through JUCE's controller:

    - getParameterInfo for an index that names no parameter answers kResultFalse (JUCE would
      throw std::out_of_range into the host);
    - a non-finite value never reaches a parameter: setParamNormalized refuses it, and
      getParamValueByString refuses a text that reads as one ("nan", "inf");
    - the editor views it creates are guarded (ViewGuard) and let go of JUCE's editor before the
      controller is terminated or released; views are made one at a time, and while one is
      alive createView answers null: one editor per controller;
    - terminate, or the host's last release, asked for while a call into the controller or its
      views is running (from inside our own beginEdit, performEdit, endEdit, restartComponent or
      resizeView, or from another thread) happens when that call has returned (DeferredTeardown);
    - JUCE is handed the host's context and component handler wrapped (HostContextGuard,
      HandlerGuard): the controller finds its processor through a host that makes no usable
      messages, and every callback into the host is known;
    - a channel context reaches JUCE on its message thread as a copy, held with the controller
      it is for, never as JUCE's own queued task that would outlive the processor;
    - null or wrong objects (a null string, a message without attributes or identifier, a
      connection to a controller) are refused;
    - it makes itself known to the component guards as a live controller (LiveControllers);
    - no exception thrown inside JUCE reaches the host. */
class ControllerGuard final :
    public RefCounted<Steinberg::Vst::IEditController, Steinberg::Vst::IEditController2,
                      Steinberg::Vst::IConnectionPoint, Steinberg::Vst::IMidiMapping, ForwardedUnitInfo,
                      Steinberg::Vst::ChannelContext::IInfoListener, IGuardedConnection>
{
public:
    /** Takes over the caller's reference to JUCE's controller, whose class (and JUCE-internal
        interface) identifier is classId. The result carries one reference. */
    static ControllerGuard* wrap (Steinberg::Vst::IEditController* juceController, const Steinberg::TUID classId);

    /** A view this controller made is going. */
    void forget (ViewGuard* view);

    /** Shared with the views this controller makes. */
    const std::shared_ptr<DeferredTeardown>& getTeardown() const noexcept { return teardown; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    Steinberg::Vst::IConnectionPoint* PLUGIN_API getJuceConnection() override { return connection; }

    // IEditController
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 paramIndex,
                                                    Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue (Steinberg::Vst::ParamID id,
                                                         Steinberg::Vst::ParamValue valueNormalized,
                                                         Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                         Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override;

    // IEditController2
    Steinberg::tresult PLUGIN_API setKnobMode (Steinberg::Vst::KnobMode mode) override;
    Steinberg::tresult PLUGIN_API openHelp (Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API openAboutBox (Steinberg::TBool onlyCheck) override;

    // IConnectionPoint
    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override;

    // IMidiMapping
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment (Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                               Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                               Steinberg::Vst::ParamID& id) override;

    // ChannelContext::IInfoListener
    Steinberg::tresult PLUGIN_API setChannelContextInfos (Steinberg::Vst::IAttributeList* list) override;

private:
    ControllerGuard (Steinberg::Vst::IEditController* controllerIn, const Steinberg::TUID classId);
    ~ControllerGuard() override;

    void lastReleased() override;

    void dropViews();
    Steinberg::tresult terminateNow();

    /** One call into JUCE: counted as busy, no exception reaching the host. */
    template <typename Result, typename Call>
    Result guarded (Result onException, Call&& call);
    template <typename Call>
    Steinberg::tresult guarded (Call&& call);

    Steinberg::Vst::IEditController* const controller;
    Steinberg::Vst::IEditController2* const controller2;
    Steinberg::Vst::IConnectionPoint* const connection;
    Steinberg::Vst::IMidiMapping* const midiMapping;
    Steinberg::Vst::ChannelContext::IInfoListener* const infoListener;
    Steinberg::int64 announcedAddress = 0;

    const std::shared_ptr<DeferredTeardown> teardown = std::make_shared<DeferredTeardown>();

    std::mutex viewsMutex;
    std::vector<ViewGuard*> views;

    JUCE_DECLARE_NON_COPYABLE (ControllerGuard)
};
} // namespace quillmere::vst3
