#include "vst3/ControllerGuard.h"

#include "vst3/ViewGuard.h"

#include <algorithm>
#include <cmath>

namespace quillmere::vst3
{
using namespace Steinberg;

ControllerGuard* ControllerGuard::wrap (Vst::IEditController* juceController, const TUID classId)
{
    return new ControllerGuard (juceController, classId);
}

ControllerGuard::ControllerGuard (Vst::IEditController* controllerIn, const TUID classId) :
    controller (controllerIn), controller2 (queryFrom<Vst::IEditController2> (*controller)),
    connection (queryFrom<Vst::IConnectionPoint> (*controller)),
    midiMapping (queryFrom<Vst::IMidiMapping> (*controller)),
    infoListener (queryFrom<Vst::ChannelContext::IInfoListener> (*controller))
{
    forwardedUnitInfo = queryFrom<Vst::IUnitInfo> (*controller);

    if (auto* self = compat::juceClient::selfOf (*controller, classId))
    {
        announcedAddress = static_cast<int64> (reinterpret_cast<juce::pointer_sized_int> (self));
        LiveControllers::ofModule().add (announcedAddress);
    }
}

ControllerGuard::~ControllerGuard()
{
    dropViews();

    if (announcedAddress != 0)
        LiveControllers::ofModule().remove (announcedAddress);

    releaseAll ({ infoListener, forwardedUnitInfo, midiMapping, connection, controller2, controller });
}

void ControllerGuard::forget (ViewGuard* view)
{
    const std::lock_guard<std::mutex> lock (viewsMutex);
    views.erase (std::remove (views.begin(), views.end(), view), views.end());
}

void ControllerGuard::dropViews()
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

tresult PLUGIN_API ControllerGuard::queryInterface (const TUID queried, void** obj)
{
    return answerQuery (queried, obj,
                        { entryFor<FUnknown, Vst::IEditController> (this),
                          entryFor<IPluginBase, Vst::IEditController> (this), entryFor<Vst::IEditController> (this),
                          entryFor<Vst::IEditController2> (this, controller2 != nullptr),
                          entryFor<Vst::IConnectionPoint> (this, connection != nullptr),
                          entryFor<Vst::IMidiMapping> (this, midiMapping != nullptr),
                          entryFor<Vst::IUnitInfo> (this, forwardedUnitInfo != nullptr),
                          entryFor<Vst::ChannelContext::IInfoListener> (this, infoListener != nullptr),
                          entryFor<IGuardedConnection> (this, connection != nullptr) });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::initialize (FUnknown* context)
{
    return noThrow ([&] { return controller->initialize (context); });
}

tresult PLUGIN_API ControllerGuard::terminate()
{
    return noThrow (
        [&]
        {
            dropViews();
            return controller->terminate();
        });
}

tresult PLUGIN_API ControllerGuard::setComponentState (IBStream* state)
{
    return noThrow ([&] { return controller->setComponentState (state); });
}

tresult PLUGIN_API ControllerGuard::setState (IBStream* state)
{
    return noThrow ([&] { return controller->setState (state); });
}

tresult PLUGIN_API ControllerGuard::getState (IBStream* state)
{
    return noThrow ([&] { return controller->getState (state); });
}

int32 PLUGIN_API ControllerGuard::getParameterCount()
{
    return noThrow (int32{ 0 }, [&] { return controller->getParameterCount(); });
}

tresult PLUGIN_API ControllerGuard::getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info)
{
    return noThrow (
        [&]
        {
            if (paramIndex < 0 || paramIndex >= controller->getParameterCount())
                return tresult{ kResultFalse };
            return controller->getParameterInfo (paramIndex, info);
        });
}

tresult PLUGIN_API ControllerGuard::getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized,
                                                           Vst::String128 string)
{
    return noThrow (
        [&]
        {
            if (string == nullptr)
                return tresult{ kInvalidArgument };
            return controller->getParamStringByValue (id, valueNormalized, string);
        });
}

tresult PLUGIN_API ControllerGuard::getParamValueByString (Vst::ParamID id, Vst::TChar* string,
                                                           Vst::ParamValue& valueNormalized)
{
    return noThrow (
        [&]
        {
            if (string == nullptr)
                return tresult{ kInvalidArgument };

            Vst::ParamValue value = 0.0;
            const auto result = controller->getParamValueByString (id, string, value);
            if (result == kResultOk && !std::isfinite (value))
                return tresult{ kResultFalse };

            valueNormalized = value;
            return result;
        });
}

Vst::ParamValue PLUGIN_API ControllerGuard::normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    return noThrow (0.0, [&] { return controller->normalizedParamToPlain (id, valueNormalized); });
}

Vst::ParamValue PLUGIN_API ControllerGuard::plainParamToNormalized (Vst::ParamID id, Vst::ParamValue plainValue)
{
    return noThrow (0.0, [&] { return controller->plainParamToNormalized (id, plainValue); });
}

Vst::ParamValue PLUGIN_API ControllerGuard::getParamNormalized (Vst::ParamID id)
{
    return noThrow (0.0, [&] { return controller->getParamNormalized (id); });
}

tresult PLUGIN_API ControllerGuard::setParamNormalized (Vst::ParamID id, Vst::ParamValue value)
{
    return noThrow (
        [&]
        {
            if (!std::isfinite (value))
                return tresult{ kResultFalse };
            return controller->setParamNormalized (id, value);
        });
}

tresult PLUGIN_API ControllerGuard::setComponentHandler (Vst::IComponentHandler* handler)
{
    return noThrow ([&] { return controller->setComponentHandler (handler); });
}

IPlugView* PLUGIN_API ControllerGuard::createView (FIDString name)
{
    return noThrow (static_cast<IPlugView*> (nullptr),
                    [&]() -> IPlugView*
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
tresult PLUGIN_API ControllerGuard::setKnobMode (Vst::KnobMode mode)
{
    return noThrow ([&] { return controller2->setKnobMode (mode); });
}

tresult PLUGIN_API ControllerGuard::openHelp (TBool onlyCheck)
{
    return noThrow ([&] { return controller2->openHelp (onlyCheck); });
}

tresult PLUGIN_API ControllerGuard::openAboutBox (TBool onlyCheck)
{
    return noThrow ([&] { return controller2->openAboutBox (onlyCheck); });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::connect (Vst::IConnectionPoint* other)
{
    return noThrow ([&] { return connection->connect (juceSideOf (other)); });
}

tresult PLUGIN_API ControllerGuard::disconnect (Vst::IConnectionPoint* other)
{
    return noThrow ([&] { return connection->disconnect (juceSideOf (other)); });
}

tresult PLUGIN_API ControllerGuard::notify (Vst::IMessage* message)
{
    return noThrow (
        [&]
        {
            if (message == nullptr)
                return tresult{ kInvalidArgument };
            return connection->notify (message);
        });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::getMidiControllerAssignment (int32 busIndex, int16 channel,
                                                                 Vst::CtrlNumber midiControllerNumber, Vst::ParamID& id)
{
    return noThrow ([&]
                    { return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id); });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::setChannelContextInfos (Vst::IAttributeList* list)
{
    return noThrow (
        [&]
        {
            if (list == nullptr)
                return tresult{ kInvalidArgument };
            return infoListener->setChannelContextInfos (list);
        });
}
} // namespace quillmere::vst3
