#pragma once

// Included by compat/Vst3PluginFactory.cpp only, after compat/Vst3Component.h: the bridge's guard
// around JUCE 7.0.5's edit controller and the editor views it creates.

#if JUCE_VERSION < 0x070009

    #include "compat/Vst3EditorParent.h"

    #include <algorithm>
    #include <cmath>
    #include <mutex>
    #include <vector>

namespace quillmere::compat
{
class ControllerGuard;

/** An editor view as hosts see it. JUCE 7.0.5's view takes any size a host asks for and any
    scale factor, NaN included, and it attaches to whatever it is handed as a parent window; and
    its editor outlives the parameters it is bound to when the host releases the view after the
    controller. This guard:

    - refuses a size other than the one the fixed-size editor has (kResultFalse), so getSize
      keeps answering the editor's size;
    - refuses a scale factor that is not a positive finite number, and hands JUCE one that comes
      before the view is attached without the frame (JUCE's view would ask the frame to resize
      a window it does not have yet); removed() on a view that is not attached is refused;
    - constrains any size a host checks to the fixed editor's size;
    - refuses an X11 parent that is no window on the display (see Vst3EditorParent.h), where
      JUCE's reparenting would let Xlib's default error handler end the host;
    - lets go of JUCE's view, and so of the editor, when the controller is terminated or goes;
      afterwards every call is refused and releasing the view touches nothing of JUCE's. */
class ViewGuard final : public RefCounted<Steinberg::IPlugView, Steinberg::IPlugViewContentScaleSupport>
{
public:
    ViewGuard (Steinberg::IPlugView* juceViewIn, ControllerGuard& ownerIn);
    ~ViewGuard() override;

    /** Lets go of JUCE's view: detaches it from its parent first. Called by the controller. */
    void drop()
    {
        if (juceView == nullptr)
            return;

        if (isAttached)
            noThrow ([&] { return juceView->removed(); });
        isAttached = false;

        if (scaleSupport != nullptr)
            scaleSupport->release();
        juceView->release();
        scaleSupport = nullptr;
        juceView = nullptr;
    }

    void forgetOwner() { owner = nullptr; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (obj == nullptr)
            return Steinberg::kInvalidArgument;
        if (sameIid (queried, Steinberg::FUnknown::iid) || sameIid (queried, Steinberg::IPlugView::iid))
            return answer (static_cast<Steinberg::IPlugView*> (this), obj);
        if (sameIid (queried, Steinberg::IPlugViewContentScaleSupport::iid))
            return answer (static_cast<Steinberg::IPlugViewContentScaleSupport*> (this), obj);
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override
    {
        return call ([&] { return juceView->isPlatformTypeSupported (type); });
    }

    Steinberg::tresult PLUGIN_API attached (void* parent, Steinberg::FIDString type) override
    {
        return call (
            [&]
            {
                if (parent == nullptr || type == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                if (std::strcmp (type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0
                    && !EditorParent::isUsable (parent))
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                if (isAttached)
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                const auto result = juceView->attached (parent, type);
                isAttached = result == Steinberg::kResultOk;

                return result;
            });
    }

    Steinberg::tresult PLUGIN_API removed() override
    {
        return call (
            [&]
            {
                // JUCE's view makes its window content only when attached, and uses it unchecked.
                if (!isAttached)
                    return Steinberg::tresult{ Steinberg::kResultFalse };
                isAttached = false;
                return juceView->removed();
            });
    }

    Steinberg::tresult PLUGIN_API onWheel (float distance) override
    {
        return call ([&] { return juceView->onWheel (distance); });
    }

    Steinberg::tresult PLUGIN_API onKeyDown (Steinberg::char16 key, Steinberg::int16 keyCode,
                                             Steinberg::int16 modifiers) override
    {
        return call ([&] { return juceView->onKeyDown (key, keyCode, modifiers); });
    }

    Steinberg::tresult PLUGIN_API onKeyUp (Steinberg::char16 key, Steinberg::int16 keyCode,
                                           Steinberg::int16 modifiers) override
    {
        return call ([&] { return juceView->onKeyUp (key, keyCode, modifiers); });
    }

    Steinberg::tresult PLUGIN_API getSize (Steinberg::ViewRect* size) override
    {
        return call (
            [&]
            {
                if (size == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };
                return juceView->getSize (size);
            });
    }

    Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override
    {
        return call (
            [&]
            {
                if (newSize == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                if (juceView->canResize() != Steinberg::kResultTrue)
                {
                    Steinberg::ViewRect current;
                    if (juceView->getSize (&current) != Steinberg::kResultTrue
                        || current.getWidth() != newSize->getWidth() || current.getHeight() != newSize->getHeight())
                        return Steinberg::tresult{ Steinberg::kResultFalse };
                }

                return juceView->onSize (newSize);
            });
    }

    Steinberg::tresult PLUGIN_API onFocus (Steinberg::TBool state) override
    {
        return call ([&] { return juceView->onFocus (state); });
    }

    Steinberg::tresult PLUGIN_API setFrame (Steinberg::IPlugFrame* newFrame) override
    {
        return call (
            [&]
            {
                frame = newFrame;
                return juceView->setFrame (newFrame);
            });
    }

    Steinberg::tresult PLUGIN_API canResize() override
    {
        return call ([&] { return juceView->canResize(); });
    }

    Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override
    {
        return call (
            [&]
            {
                if (rect == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                // A fixed-size editor allows its own size only, the size getSize reports.
                Steinberg::ViewRect current;
                if (juceView->canResize() != Steinberg::kResultTrue
                    && juceView->getSize (&current) == Steinberg::kResultTrue)
                {
                    rect->right = rect->left + current.getWidth();
                    rect->bottom = rect->top + current.getHeight();
                    return Steinberg::tresult{ Steinberg::kResultTrue };
                }
                return juceView->checkSizeConstraint (rect);
            });
    }

    Steinberg::tresult PLUGIN_API setContentScaleFactor (ScaleFactor factor) override
    {
        return call (
            [&]
            {
                if (scaleSupport == nullptr || !std::isfinite (factor) || factor <= 0.0f)
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                // Before it is attached, JUCE's view would ask the frame to resize a window it does not
                // have yet: it takes the factor with no frame to ask, and gets its frame back.
                if (!isAttached && frame != nullptr)
                {
                    juceView->setFrame (nullptr);
                    const auto result = scaleSupport->setContentScaleFactor (factor);
                    juceView->setFrame (frame);
                    return result;
                }
                return scaleSupport->setContentScaleFactor (factor);
            });
    }

private:
    template <typename Call>
    Steinberg::tresult call (Call&& juceCall)
    {
        if (juceView == nullptr)
            return Steinberg::kResultFalse;
        return noThrow (std::forward<Call> (juceCall));
    }

    Steinberg::IPlugView* juceView;
    Steinberg::IPlugViewContentScaleSupport* scaleSupport = nullptr;
    ControllerGuard* owner;
    Steinberg::IPlugFrame* frame = nullptr;
    bool isAttached = false;

    JUCE_DECLARE_NON_COPYABLE (ViewGuard)
};

//==============================================================================
/** The edit controller as hosts see it: one object answers every interface of the controller
    (IEditController, IEditController2, IConnectionPoint, IMidiMapping, IUnitInfo and the channel
    context listener), never JUCE's object behind it. It corrects JUCE 7.0.5's answers where they
    would hurt a host:

    - getParameterInfo for an index that names no parameter answers kResultFalse (JUCE throws
      std::out_of_range into the host);
    - a non-finite value never reaches a parameter: setParamNormalized refuses it, and
      getParamValueByString refuses a text that reads as one ("nan", "inf");
    - the editor views it creates are guarded (ViewGuard) and let go of JUCE's editor before the
      controller is terminated or released;
    - it makes itself known to the component guards as a live controller (LiveControllers);
    - no exception thrown inside JUCE reaches the host. */
class ControllerGuard final :
    public RefCounted<Steinberg::Vst::IEditController, Steinberg::Vst::IEditController2,
                      Steinberg::Vst::IConnectionPoint, Steinberg::Vst::IMidiMapping,
                      ForwardedUnitInfo<ControllerGuard>, Steinberg::Vst::ChannelContext::IInfoListener,
                      IGuardedConnection>
{
public:
    /** Takes over the caller's reference to JUCE's controller, whose class (and JUCE-internal
        interface) identifier is classId. The result carries one reference. */
    static ControllerGuard* wrap (Steinberg::Vst::IEditController* juceController, const Steinberg::TUID classId)
    {
        return new ControllerGuard (juceController, classId);
    }

    void forget (ViewGuard* view)
    {
        const std::lock_guard<std::mutex> lock (viewsMutex);
        views.erase (std::remove (views.begin(), views.end(), view), views.end());
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using namespace Steinberg;

        if (obj == nullptr)
            return kInvalidArgument;

        if (sameIid (queried, FUnknown::iid) || sameIid (queried, IPluginBase::iid)
            || sameIid (queried, Vst::IEditController::iid))
            return answer (static_cast<Vst::IEditController*> (this), obj);

        if (sameIid (queried, Vst::IEditController2::iid) && controller2 != nullptr)
            return answer (static_cast<Vst::IEditController2*> (this), obj);
        if (sameIid (queried, Vst::IConnectionPoint::iid) && connection != nullptr)
            return answer (static_cast<Vst::IConnectionPoint*> (this), obj);
        if (sameIid (queried, Vst::IMidiMapping::iid) && midiMapping != nullptr)
            return answer (static_cast<Vst::IMidiMapping*> (this), obj);
        if (sameIid (queried, Vst::IUnitInfo::iid) && unitInfo != nullptr)
            return answer (static_cast<Vst::IUnitInfo*> (this), obj);
        if (sameIid (queried, Vst::ChannelContext::IInfoListener::iid) && infoListener != nullptr)
            return answer (static_cast<Vst::ChannelContext::IInfoListener*> (this), obj);
        if (sameIid (queried, guardedConnectionIid) && connection != nullptr)
            return answer (static_cast<IGuardedConnection*> (this), obj);

        *obj = nullptr;
        return kNoInterface;
    }

    Steinberg::Vst::IConnectionPoint* PLUGIN_API getJuceConnection() override { return connection; }

    //==============================================================================
    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override
    {
        return noThrow ([&] { return controller->initialize (context); });
    }

    Steinberg::tresult PLUGIN_API terminate() override
    {
        return noThrow (
            [&]
            {
                dropViews();
                return controller->terminate();
            });
    }

    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override
    {
        return noThrow ([&] { return controller->setComponentState (state); });
    }

    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
    {
        return noThrow ([&] { return controller->setState (state); });
    }

    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override
    {
        return noThrow ([&] { return controller->getState (state); });
    }

    Steinberg::int32 PLUGIN_API getParameterCount() override
    {
        return noThrow (Steinberg::int32{ 0 }, [&] { return controller->getParameterCount(); });
    }

    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 paramIndex,
                                                    Steinberg::Vst::ParameterInfo& info) override
    {
        return noThrow (
            [&]
            {
                if (paramIndex < 0 || paramIndex >= controller->getParameterCount())
                    return Steinberg::tresult{ Steinberg::kResultFalse };
                return controller->getParameterInfo (paramIndex, info);
            });
    }

    Steinberg::tresult PLUGIN_API getParamStringByValue (Steinberg::Vst::ParamID id,
                                                         Steinberg::Vst::ParamValue valueNormalized,
                                                         Steinberg::Vst::String128 string) override
    {
        return noThrow (
            [&]
            {
                if (string == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };
                return controller->getParamStringByValue (id, valueNormalized, string);
            });
    }

    Steinberg::tresult PLUGIN_API getParamValueByString (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                         Steinberg::Vst::ParamValue& valueNormalized) override
    {
        return noThrow (
            [&]
            {
                if (string == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };

                Steinberg::Vst::ParamValue value = 0.0;
                const auto result = controller->getParamValueByString (id, string, value);
                if (result == Steinberg::kResultOk && !std::isfinite (value))
                    return Steinberg::tresult{ Steinberg::kResultFalse };

                valueNormalized = value;
                return result;
            });
    }

    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue valueNormalized) override
    {
        return noThrow (0.0, [&] { return controller->normalizedParamToPlain (id, valueNormalized); });
    }

    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized (Steinberg::Vst::ParamID id,
                                                                  Steinberg::Vst::ParamValue plainValue) override
    {
        return noThrow (0.0, [&] { return controller->plainParamToNormalized (id, plainValue); });
    }

    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized (Steinberg::Vst::ParamID id) override
    {
        return noThrow (0.0, [&] { return controller->getParamNormalized (id); });
    }

    Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue value) override
    {
        return noThrow (
            [&]
            {
                if (!std::isfinite (value))
                    return Steinberg::tresult{ Steinberg::kResultFalse };
                return controller->setParamNormalized (id, value);
            });
    }

    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override
    {
        return noThrow ([&] { return controller->setComponentHandler (handler); });
    }

    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override
    {
        return noThrow (static_cast<Steinberg::IPlugView*> (nullptr),
                        [&]() -> Steinberg::IPlugView*
                        {
                            if (name == nullptr)
                                return nullptr;

                            auto* juceView = controller->createView (name);
                            if (juceView == nullptr)
                                return nullptr;

                            auto* view = new ViewGuard (juceView, *this);
                            const std::lock_guard<std::mutex> lock (viewsMutex);
                            views.push_back (view);
                            return view;
                        });
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API setKnobMode (Steinberg::Vst::KnobMode mode) override
    {
        return noThrow ([&] { return controller2->setKnobMode (mode); });
    }

    Steinberg::tresult PLUGIN_API openHelp (Steinberg::TBool onlyCheck) override
    {
        return noThrow ([&] { return controller2->openHelp (onlyCheck); });
    }

    Steinberg::tresult PLUGIN_API openAboutBox (Steinberg::TBool onlyCheck) override
    {
        return noThrow ([&] { return controller2->openAboutBox (onlyCheck); });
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
                return connection->notify (message);
            });
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment (Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                               Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                               Steinberg::Vst::ParamID& id) override
    {
        return noThrow (
            [&] { return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id); });
    }

    //==============================================================================
    Steinberg::tresult PLUGIN_API setChannelContextInfos (Steinberg::Vst::IAttributeList* list) override
    {
        return noThrow (
            [&]
            {
                if (list == nullptr)
                    return Steinberg::tresult{ Steinberg::kInvalidArgument };
                return infoListener->setChannelContextInfos (list);
            });
    }

private:
    ControllerGuard (Steinberg::Vst::IEditController* controllerIn, const Steinberg::TUID classId) :
        controller (controllerIn), controller2 (query<Steinberg::Vst::IEditController2>()),
        connection (query<Steinberg::Vst::IConnectionPoint>()), midiMapping (query<Steinberg::Vst::IMidiMapping>()),
        unitInfo (query<Steinberg::Vst::IUnitInfo>()),
        infoListener (query<Steinberg::Vst::ChannelContext::IInfoListener>())
    {
        // JUCE's controller answers its class identifier with itself, the address it announces
        // to the component with.
        void* self = nullptr;
        if (controller->queryInterface (classId, &self) == Steinberg::kResultOk && self != nullptr)
        {
            announcedAddress = static_cast<Steinberg::int64> (reinterpret_cast<juce::pointer_sized_int> (self));
            LiveControllers::ofModule().add (announcedAddress);
            controller->release(); // the reference the query handed out, on the same object
        }
    }

    ~ControllerGuard() override
    {
        dropViews();

        if (announcedAddress != 0)
            LiveControllers::ofModule().remove (announcedAddress);

        for (auto* juceInterface : std::initializer_list<Steinberg::FUnknown*>{ infoListener, unitInfo, midiMapping,
                                                                                connection, controller2, controller })
            if (juceInterface != nullptr)
                juceInterface->release();
    }

    template <typename Interface>
    Interface* query()
    {
        Interface* result = nullptr;
        if (controller->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) != Steinberg::kResultOk)
            return nullptr;
        return result;
    }

    void dropViews()
    {
        std::vector<ViewGuard*> toDrop;
        {
            const std::lock_guard<std::mutex> lock (viewsMutex);
            toDrop.swap (views);
        }
        for (auto* view : toDrop)
        {
            view->forgetOwner();
            view->drop();
        }
    }

    Steinberg::Vst::IEditController* const controller;
    Steinberg::Vst::IEditController2* const controller2;
    Steinberg::Vst::IConnectionPoint* const connection;
    Steinberg::Vst::IMidiMapping* const midiMapping;
    friend class ForwardedUnitInfo<ControllerGuard>;
    Steinberg::Vst::IUnitInfo* const unitInfo;
    Steinberg::Vst::ChannelContext::IInfoListener* const infoListener;
    Steinberg::int64 announcedAddress = 0;

    std::mutex viewsMutex;
    std::vector<ViewGuard*> views;

    JUCE_DECLARE_NON_COPYABLE (ControllerGuard)
};

//==============================================================================
inline ViewGuard::ViewGuard (Steinberg::IPlugView* juceViewIn, ControllerGuard& ownerIn) :
    juceView (juceViewIn), owner (&ownerIn)
{
    if (juceView->queryInterface (Steinberg::IPlugViewContentScaleSupport::iid,
                                  reinterpret_cast<void**> (&scaleSupport))
        != Steinberg::kResultOk)
        scaleSupport = nullptr;
}

inline ViewGuard::~ViewGuard()
{
    if (owner != nullptr)
        owner->forget (this);
    drop();
}
} // namespace quillmere::compat

#endif
