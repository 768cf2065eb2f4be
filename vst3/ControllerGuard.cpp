/*
 * Forwards a host's edit controller calls to JUCE's controller, checking arguments on the way in
 * and some results on the way out. Forwarded calls run inside guarded(), which marks the shared
 * DeferredTeardown busy and turns an exception into a plain return value. Termination and the
 * final delete go through the same object, so they wait until nothing is busy. Views made by
 * createView are listed here under viewsMutex and are dropped before JUCE's controller is
 * terminated or released. The interface pointers are fetched once in the constructor and held
 * until the destructor.
 */
#include "vst3/ControllerGuard.h"

#include "vst3/HostCallbacks.h"
#include "vst3/ViewGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmere::vst3
{
using namespace Steinberg;

ControllerGuard* ControllerGuard::wrap (Vst::IEditController* juceController, const TUID classId)
{
    return new ControllerGuard (juceController, classId);
}

// controllerIn must not be null, as it is dereferenced straight away. Each query that succeeds
// yields a reference of its own, given back in the destructor. A pointer stays null when JUCE's
// controller lacks that interface, and queryInterface uses this to decide what to offer.
ControllerGuard::ControllerGuard (Vst::IEditController* controllerIn, const TUID classId) :
    controller (controllerIn), controller2 (queryFrom<Vst::IEditController2> (*controller)),
    connection (queryFrom<Vst::IConnectionPoint> (*controller)),
    midiMapping (queryFrom<Vst::IMidiMapping> (*controller)),
    infoListener (queryFrom<Vst::ChannelContext::IInfoListener> (*controller))
{
    // Assigned in the body because the member belongs to the ForwardedUnitInfo base, and a
    // constructor's initialiser list cannot name an inherited member.
    forwardedUnitInfo = queryFrom<Vst::IUnitInfo> (*controller);

    // When selfOf finds nothing, announcedAddress stays 0, which tells the destructor that there
    // is no entry to remove.
    if (auto* self = compat::juceClient::selfOf (*controller, classId))
    {
        announcedAddress = static_cast<int64> (reinterpret_cast<juce::pointer_sized_int> (self));
        LiveControllers::ofModule().add (announcedAddress);
    }
}

// The scope sits outside noThrow, so the busy count drops on the exception path too. Its
// destructor may run pending work, and that work may be the delete of this guard, so nothing after
// the call may touch a member. For example, if the host drops its last reference from a callback
// during setParamNormalized, the delete is queued, and it runs here once the count falls from 1 to
// 0.
template <typename Result, typename Call>
Result ControllerGuard::guarded (Result onException, Call&& call)
{
    const DeferredTeardown::Call scope (*teardown);
    return noThrow (onException, std::forward<Call> (call));
}

template <typename Call>
tresult ControllerGuard::guarded (Call&& call)
{
    return guarded (tresult{ kInternalError }, std::forward<Call> (call));
}

// The guard may outlive its last reference: if a call or callback is still running, the delete
// joins the pending work.
void ControllerGuard::lastReleased()
{
    teardown->runOrDefer ([this] { delete this; });
}

// The views go first, while the controller they came from is still held. The announced address is
// withdrawn before the references are released, so the registry does not keep an address this
// guard no longer holds alive.
ControllerGuard::~ControllerGuard()
{
    dropViews();

    if (announcedAddress != 0)
        LiveControllers::ofModule().remove (announcedAddress);

    releaseAll ({ infoListener, forwardedUnitInfo, midiMapping, connection, controller2, controller });
}

// A view that is no longer listed is harmless here: remove finds nothing and erase gets an empty
// range. That is the case for a view dropViews has already taken out.
void ControllerGuard::forget (ViewGuard* view)
{
    const std::lock_guard<std::mutex> lock (viewsMutex);
    views.erase (std::remove (views.begin(), views.end(), view), views.end());
}

void ControllerGuard::dropViews()
{
    // The list is emptied under the lock but walked outside it. viewsMutex is not recursive, so a
    // view calling forget() while being dropped would otherwise lock it twice on one thread.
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

// An optional interface is offered only when JUCE's controller has it, which is why methods such
// as setKnobMode and notify use their pointers without a null check. FUnknown goes through the
// IEditController base because several bases contain one, and COM identity needs the same pointer
// for each such query.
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
    return guarded (
        [&]
        {
            // JUCE's controller asks its context for messages to find its processor with.
            const IPtr<HostContextGuard> wrapped (new HostContextGuard (context), false);
            // The false in the IPtr adopts the reference the new object was born with. The wrapper
            // therefore lives on after this call only if JUCE's controller takes a reference
            // itself.
            return controller->initialize (static_cast<Vst::IHostApplication*> (wrapped.get()));
        });
}

tresult PLUGIN_API ControllerGuard::terminate()
{
    // Asked for from inside a call that is still running (one of our callbacks into the host,
    // or another thread's call), it happens once that call has returned; the controller stays
    // alive until then.
    if (teardown->isBusy())
    {
        // The extra reference keeps this guard alive until the queued work has run, even if the
        // host releases its own meanwhile. The release() in that work may then be the last one and
        // lead on to the delete. If the busy call ends between the check and runOrDefer, the work
        // simply runs at once.
        addRef();
        teardown->runOrDefer (
            [this]
            {
                terminateNow();
                release();
            });
        // The host is told of success before the work has run, so the later result of terminateNow
        // is dropped.
        return kResultOk;
    }
    return terminateNow();
}

tresult ControllerGuard::terminateNow()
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
    return guarded (
        [&]
        {
            if (state == nullptr)
                return tresult{ kInvalidArgument };
            return controller->setComponentState (state);
        });
}

tresult PLUGIN_API ControllerGuard::setState (IBStream* state)
{
    return guarded (
        [&]
        {
            if (state == nullptr)
                return tresult{ kInvalidArgument };
            return controller->setState (state);
        });
}

tresult PLUGIN_API ControllerGuard::getState (IBStream* state)
{
    return guarded (
        [&]
        {
            if (state == nullptr)
                return tresult{ kInvalidArgument };
            return controller->getState (state);
        });
}

int32 PLUGIN_API ControllerGuard::getParameterCount()
{
    return guarded (int32{ 0 }, [&] { return controller->getParameterCount(); });
}

tresult PLUGIN_API ControllerGuard::getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info)
{
    return guarded (
        [&]
        {
            // The count is asked for afresh on each call. With 12 parameters, indices 0 to 11 go
            // through, while -1 and 12 are refused with info left untouched.
            if (paramIndex < 0 || paramIndex >= controller->getParameterCount())
                return tresult{ kResultFalse };
            return controller->getParameterInfo (paramIndex, info);
        });
}

tresult PLUGIN_API ControllerGuard::getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized,
                                                           Vst::String128 string)
{
    return guarded (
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
    return guarded (
        [&]
        {
            if (string == nullptr)
                return tresult{ kInvalidArgument };

            // JUCE writes into a local first, so a text read as infinity leaves the host's
            // variable as it was.
            Vst::ParamValue value = 0.0;
            const auto result = controller->getParamValueByString (id, string, value);
            if (result == kResultOk && !std::isfinite (value))
                return tresult{ kResultFalse };

            valueNormalized = value;
            return result;
        });
}

// The value conversions return a number, not a result code, so an exception shows up as 0.0.
Vst::ParamValue PLUGIN_API ControllerGuard::normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    return guarded (0.0, [&] { return controller->normalizedParamToPlain (id, valueNormalized); });
}

Vst::ParamValue PLUGIN_API ControllerGuard::plainParamToNormalized (Vst::ParamID id, Vst::ParamValue plainValue)
{
    return guarded (0.0, [&] { return controller->plainParamToNormalized (id, plainValue); });
}

Vst::ParamValue PLUGIN_API ControllerGuard::getParamNormalized (Vst::ParamID id)
{
    return guarded (0.0, [&] { return controller->getParamNormalized (id); });
}

tresult PLUGIN_API ControllerGuard::setParamNormalized (Vst::ParamID id, Vst::ParamValue value)
{
    return guarded (
        [&]
        {
            if (!std::isfinite (value))
                return tresult{ kResultFalse };
            return controller->setParamNormalized (id, value);
        });
}

tresult PLUGIN_API ControllerGuard::setComponentHandler (Vst::IComponentHandler* handler)
{
    return guarded (
        [&]
        {
            // A null handler is passed on as null, so that JUCE sees its handler being cleared and
            // not a wrapper around nothing.
            if (handler == nullptr)
                return controller->setComponentHandler (nullptr);

            // The wrapper gets the shared teardown object, not this guard, so a callback still in
            // progress does not depend on the guard being alive.
            const IPtr<HandlerGuard> wrapped (new HandlerGuard (handler, teardown), false);
            return controller->setComponentHandler (wrapped.get());
        });
}

IPlugView* PLUGIN_API ControllerGuard::createView (FIDString name)
{
    // The return type is spelled out because the lambda returns both nullptr and a ViewGuard
    // pointer, from which no common type is deduced.
    return guarded (static_cast<IPlugView*> (nullptr),
                    [&]() -> IPlugView*
                    {
                        if (name == nullptr)
                            return nullptr;

                        // One view at a time, and one editor per controller: JUCE's check for an
                        // editor already made is no lock, and two views sharing one editor
                        // would each delete it.
                        const std::lock_guard<std::recursive_mutex> editorScope (teardown->editorLock);
                        {
                            // Only the scan holds viewsMutex. It is free again while JUCE builds
                            // the editor, and editorLock alone keeps a second thread from passing
                            // the scan in that time. Being listed does not block a new view;
                            // holding an editor does.
                            const std::lock_guard<std::mutex> lock (viewsMutex);
                            for (auto* existing : views)
                                if (existing->holdsEditor())
                                    return nullptr;
                        }

                        auto* juceView = controller->createView (name);
                        if (juceView == nullptr)
                            return nullptr;

                        auto* view = new ViewGuard (juceView, *this);
                        const std::lock_guard<std::mutex> lock (viewsMutex);
                        // The list keeps a bare pointer without a reference, so a view has to be
                        // taken out through forget() before it is destroyed.
                        views.push_back (view);
                        return view;
                    });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::setKnobMode (Vst::KnobMode mode)
{
    return guarded ([&] { return controller2->setKnobMode (mode); });
}

tresult PLUGIN_API ControllerGuard::openHelp (TBool onlyCheck)
{
    return guarded ([&] { return controller2->openHelp (onlyCheck); });
}

tresult PLUGIN_API ControllerGuard::openAboutBox (TBool onlyCheck)
{
    return guarded ([&] { return controller2->openAboutBox (onlyCheck); });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::connect (Vst::IConnectionPoint* other)
{
    return guarded (
        [&]
        {
            if (other == nullptr)
                return tresult{ kInvalidArgument };

            // A controller (this one or another) is no peer: JUCE's would take it for the
            // component.
            if (auto* otherController = queryFrom<Vst::IEditController> (*other))
            {
                // Only the existence of the interface matters, so the reference the query gave is
                // returned at once.
                otherController->release();
                return tresult{ kResultFalse };
            }
            return connection->connect (juceSideOf (other));
        });
}

tresult PLUGIN_API ControllerGuard::disconnect (Vst::IConnectionPoint* other)
{
    // The peer passes through juceSideOf just as in connect, so JUCE is given the same side of it
    // both times.
    return guarded ([&] { return connection->disconnect (juceSideOf (other)); });
}

tresult PLUGIN_API ControllerGuard::notify (Vst::IMessage* message)
{
    return guarded (
        [&]
        {
            if (message == nullptr)
                return tresult{ kInvalidArgument };
            if (message->getMessageID() == nullptr || message->getAttributes() == nullptr)
                return tresult{ kResultFalse };
            return connection->notify (message);
        });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::getMidiControllerAssignment (int32 busIndex, int16 channel,
                                                                 Vst::CtrlNumber midiControllerNumber, Vst::ParamID& id)
{
    return guarded ([&]
                    { return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id); });
}

//==============================================================================
tresult PLUGIN_API ControllerGuard::setChannelContextInfos (Vst::IAttributeList* list)
{
    return guarded (
        [&]
        {
            if (list == nullptr)
                return tresult{ kInvalidArgument };

            if (juce::MessageManager::existsAndIsCurrentThread())
                return infoListener->setChannelContextInfos (list);

            // Off its message thread, JUCE's controller would queue a task holding a bare
            // pointer to the processor, which may be gone by the time it runs. JUCE gets a
            // copy of what it reads instead, on its message thread, where it applies it at
            // once; the task holds JUCE's controller, which holds the processor while it is
            // not terminated.
            const IPtr<AttributeList> copy (new AttributeList(), false);
            Vst::String128 name{};
            // The size is in bytes: 128 characters of two bytes make 256. A host that fills all of
            // them leaves no terminator, so the last element, 127, is set to zero before the name
            // is read as a string.
            if (list->getString (Vst::ChannelContext::kChannelNameKey, name, sizeof (name)) == kResultTrue)
            {
                name[127] = 0;
                copy->setString (Vst::ChannelContext::kChannelNameKey, name);
            }
            int64 colour = 0;
            // A key the host did not supply is left out of the copy, so a missing colour does not
            // arrive as 0.
            if (list->getInt (Vst::ChannelContext::kChannelColorKey, colour) == kResultTrue)
                copy->setInt (Vst::ChannelContext::kChannelColorKey, colour);

            // This IPtr adds a reference, unlike the one for the copy, which adopts. The task
            // captures both by value and not this guard, so the guard may be gone when it runs. It
            // needs its own noThrow, as guarded() has returned by then, and the listener's result
            // is not reported.
            const IPtr<Vst::ChannelContext::IInfoListener> listener (infoListener);
            juce::MessageManager::callAsync ([listener, copy]
                                             { noThrow ([&] { return listener->setChannelContextInfos (copy); }); });
            return tresult{ kResultOk };
        });
}
} // namespace quillmere::vst3
