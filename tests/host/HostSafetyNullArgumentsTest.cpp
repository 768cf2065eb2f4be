// Null and wrong objects from a host, through the built bundle: each refused with
// kInvalidArgument or kResultFalse, never followed into a crash. And hosts that make no usable
// messages: the controller still finds its processor.

#include "HostObjects.h"
#include "HostSafetyChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace testhost;
using namespace hostsafety;
using namespace Steinberg;

namespace
{
constexpr Vst::ParamID mixId = 950464717;

/** An attribute list and nothing else: takes every value and keeps none. */
class BareAttributes final : public HostRefCounted<Vst::IAttributeList>
{
public:
    // The getters leave their output arguments untouched, so a caller that ignores kResultFalse
    // goes on with whatever it had put there.
    tresult PLUGIN_API setInt (AttrID, int64) override { return kResultTrue; }
    tresult PLUGIN_API getInt (AttrID, int64&) override { return kResultFalse; }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultTrue; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultTrue; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultTrue; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }
};

/** How a host answers createInstance for a message. */
enum class Messages
{
    // The object is real but has another interface's function table, so calling it as a message
    // would land in the wrong functions.
    attributeListInstead,
    withoutAttributes,
    noInterface,
    // Success with nothing behind it: checking the result alone does not protect the caller.
    nullObject,
    // Already turned away in queryInterface; createInstance would answer this kind as it does
    // noInterface.
    notAHostApplication
};

/** A host application whose messages are of the kind given. */
class CarelessHost final : public HostScoped<Vst::IHostApplication>
{
public:
    explicit CarelessHost (Messages kindIn) : kind (kindIn) {}

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Careless host";
        // The size includes the terminator: 13 characters and the zero make 14 units of two bytes,
        // 28 bytes, well within the 128 units of a String128.
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    // Both identifiers are ignored, so the answer depends on the kind alone, whatever class was
    // asked for. A new object is handed to the caller and no pointer to it is kept here.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        switch (kind)
        {
            // The cast decides which base's address goes through the void pointer; the caller
            // reads it back as an interface pointer with no further conversion.
            case Messages::attributeListInstead:
                *obj = static_cast<Vst::IAttributeList*> (new BareAttributes());
                return kResultOk;
            case Messages::withoutAttributes:
                *obj = static_cast<Vst::IMessage*> (new BareMessage());
                return kResultOk;
            case Messages::nullObject:
                *obj = nullptr;
                return kResultOk;
            case Messages::noInterface:
            case Messages::notAHostApplication:
                break;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        // Only the host application interface is denied; every other identifier still goes to the
        // base class.
        if (kind == Messages::notAHostApplication && sameIid (queried, Vst::IHostApplication::iid))
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return HostScoped::queryInterface (queried, obj);
    }

private:
    Messages kind;
};

struct NullCase
{
    const char* name;
    // A std::function, because the cases mix plain lambdas with the capturing ones that
    // onProgramList and onConnection return.
    std::function<tresult (Instance&)> call;
};

// Makes the call on a fresh instance in its own child and answers "" when it was refused and the
// controller still has its parameters. One case therefore cannot leave state behind for the next.
std::string checkRefused (const NullCase& c)
{
    return onNewInstance (
        [&] (Instance& plugin)
        {
            const auto result = c.call (plugin);
            // Just these two results count as a refusal. A call that succeeds with kResultOk,
            // which is 0, comes back as "answered 0", and other error codes are reported the same
            // way.
            if (result != kInvalidArgument && result != kResultFalse)
                return std::string ("answered ") + std::to_string (result);
            // The plug-in still works afterwards.
            if (plugin.controller->getParameterCount() != 4)
                return std::string ("the controller lost its parameters");
            return std::string();
        });
}

/** The half of the plug-in a call is made on. */
enum class Half
{
    component,
    controller
};

// The callers below dereference the result at once, so a case may only name a half that implements
// the interface.
template <typename Interface>
Ref<Interface> interfaceOf (Instance& plugin, Half half)
{
    return half == Half::component ? plugin.component.as<Interface>() : plugin.controller.as<Interface>();
}

/** A call on the first program list of one half's unit info. */
std::function<tresult (Instance&)> onProgramList (Half half, tresult (*call) (Vst::IUnitInfo&, Vst::ProgramListID))
{
    // Captures by value, since the returned function outlives this call: half and the function
    // pointer are copied into it.
    return [=] (Instance& plugin)
    {
        auto units = interfaceOf<Vst::IUnitInfo> (plugin, half);
        Vst::ProgramListInfo info{};
        // The count is asked first, so list 0 is queried only where it exists. Without a list, or
        // when its info is refused, the call is still made, with identifier 0.
        const auto list =
            units->getProgramListCount() > 0 && units->getProgramListInfo (0, info) == kResultOk ? info.id : 0;
        return call (*units.get(), list);
    };
}

tresult programNameIntoNull (Vst::IUnitInfo& units, Vst::ProgramListID list)
{
    return units.getProgramName (list, 0, nullptr);
}

tresult programInfoIntoNull (Vst::IUnitInfo& units, Vst::ProgramListID list)
{
    return units.getProgramInfo (list, 0, nullptr, nullptr);
}

// The attribute is a real string here, so a check for a null attribute cannot end the call before
// the null value matters.
tresult programInfoValueIntoNull (Vst::IUnitInfo& units, Vst::ProgramListID list)
{
    return units.getProgramInfo (list, 0, "name", nullptr);
}

// Pitch 60 lies within the MIDI range of 0 to 127, which leaves the null name as the argument out
// of order.
tresult pitchNameIntoNull (Vst::IUnitInfo& units, Vst::ProgramListID list)
{
    return units.getProgramPitchName (list, 0, 60, nullptr);
}

/** A call on one half's connection point. */
std::function<tresult (Instance&)> onConnection (Half half, tresult (*call) (Vst::IConnectionPoint&))
{
    // The temporary reference lives until the end of the full expression, so the connection point
    // stays held while the call runs.
    return [=] (Instance& plugin) { return call (*interfaceOf<Vst::IConnectionPoint> (plugin, half).get()); };
}

tresult notifyWithoutAttributes (Vst::IConnectionPoint& point)
{
    // Held in a local reference, so the message stays alive until notify has returned.
    Ref<Vst::IMessage> message (new BareMessage());
    return point.notify (message.get());
}

// The pointer is valid, so a null check cannot refuse it; the object has to recognise itself.
tresult connectToItself (Vst::IConnectionPoint& point) { return point.connect (&point); }
} // namespace

// Null strings and buffers, messages without attributes, and a controller connected to itself.
TEST (HostSafetyNullArguments, NullAndWrongObjectsAreRefused)
{
    // Building the table touches no plug-in: onProgramList and onConnection only return functions,
    // which checkRefused later calls with an instance made in the child.
    const NullCase cases[]{
        { "getControllerClassId (null)", [] (Instance& p) { return p.component->getControllerClassId (nullptr); } },
        { "controller getProgramName (null name)", onProgramList (Half::controller, programNameIntoNull) },
        { "controller getProgramInfo (null attribute and value)",
          onProgramList (Half::controller, programInfoIntoNull) },
        { "controller getProgramInfo (null value)", onProgramList (Half::controller, programInfoValueIntoNull) },
        { "component getProgramName (null name)", onProgramList (Half::component, programNameIntoNull) },
        { "controller getProgramPitchName (null name)", onProgramList (Half::controller, pitchNameIntoNull) },
        { "controller notify (TextMessage without attributes)",
          onConnection (Half::controller, notifyWithoutAttributes) },
        { "component notify (message without attributes)", onConnection (Half::component, notifyWithoutAttributes) },
        { "controller connect (itself)", onConnection (Half::controller, connectToItself) },
        { "component connect (itself)", onConnection (Half::component, connectToItself) },
        { "controller setComponentState (null)",
          [] (Instance& p) { return p.controller->setComponentState (nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An expectation rather than an assertion, so a failing case does not keep the later ones
        // from running.
        EXPECT_EQ (checkRefused (c), "");
    }
}

// Hosts that connect the two halves through proxies and make no usable message (they hand out
// an attribute list, a message without attributes, nothing, or are no host application): the
// controller still finds its processor, shows its four parameters, makes an editor and takes
// the component's state.
TEST (HostSafetyNullArguments, ControllerFindsItsProcessorThroughHostsThatMakeNoUsableMessages)
{
    const std::pair<const char*, Messages> hosts[]{
        { "an attribute list for a message", Messages::attributeListInstead },
        { "a message without attributes", Messages::withoutAttributes },
        { "kNoInterface", Messages::noInterface },
        { "kResultOk and a null object", Messages::nullObject },
        { "a context that is no host application", Messages::notAHostApplication },
    };

    for (const auto& [name, kind] : hosts)
    {
        SCOPED_TRACE (name);
        // The init-capture copies kind because it is a structured binding, which a C++17 lambda
        // cannot capture by its plain name.
        const auto failure = runInChild (
            [kind = kind]
            {
                // The set-up is written out here instead of using onNewInstance, because both
                // halves must be initialised with the careless host. Locals are destroyed in
                // reverse order, so the two halves are released before the host, the factory and
                // the module.
                Module module (bundlePath());
                auto factory = module.factory();
                const PluginClasses classes (*factory.get());
                CarelessHost host (kind);

                auto component = create<Vst::IComponent> (*factory.get(), classes.component);
                auto controller = create<Vst::IEditController> (*factory.get(), classes.controller);
                // Has to come before the initialize calls, which dereference both: create answers
                // an empty reference when the factory refuses.
                if (!component || !controller)
                    return std::string ("cannot create the plug-in");
                component->initialize (&host);
                controller->initialize (&host);

                // Connected only after both halves are initialised, so each already has its host
                // context when it meets its peer.
                ProxiedConnection connection (component.as<Vst::IConnectionPoint>(),
                                              controller.as<Vst::IConnectionPoint>());

                Checks checks;
                // The parameter count serves as the sign of a found processor: anything but 4 is
                // reported as none found.
                checks.expect (controller->getParameterCount() == 4,
                               "the controller found no processor: " + std::to_string (controller->getParameterCount())
                                   + " parameters");
                {
                    // The inner scope drops the view before the halves are disconnected and
                    // terminated.
                    Ref<IPlugView> view (controller->createView (Vst::ViewType::kEditor));
                    checks.expect (static_cast<bool> (view), "no editor view");
                }

                // A state the component stored with another mix reaches the controller.
                auto processor = component.as<Vst::IAudioProcessor>();
                // Set up while the component is still inactive, as VST 3 requires. The block of 32
                // samples below stays within the 512 announced here.
                Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
                processor->setupProcessing (setup);
                component->setActive (true);
                ParameterChanges changes;
                // The new mix goes to the processor alone; nothing here sets it on the controller
                // directly.
                changes.add (mixId, 0, 0.25);
                ProcessBuffers buffers (2, 32);
                processor->process (buffers.prepare (32, &changes));
                component->setActive (false);
                auto stored = makeStream();
                component->getState (stored.get());
                // Writing left the stream at its end; without going back to the start, the
                // controller would find nothing to read.
                stored->seek (0, IBStream::kIBSeekSet, nullptr);
                controller->setComponentState (stored.get());
                // The tolerance allows for rounding on the way through the state: 0.2500005 would
                // pass, 0.26 would not.
                checks.expect (std::abs (controller->getParamNormalized (mixId) - 0.25) < 1e-6,
                               "the controller shows mix " + std::to_string (controller->getParamNormalized (mixId)));

                // Undone in the reverse order of the set-up: first the connection, then the
                // controller, then the component.
                connection.disconnect();
                controller->terminate();
                component->terminate();
                return checks.failures;
            });
        EXPECT_EQ (failure, "");
    }
}

// Bus queries for directions, media types and indexes that name no bus are refused.
TEST (HostSafetyBuses, BusQueriesNameExistingBusesOnly)
{
    const auto failure = onNewInstance (
        [] (Instance& plugin)
        {
            auto& component = *plugin.component.get();

            Checks checks;
            // The valid directions are 0 for input and 1 for output. 2 is just past them, -1 gets
            // by a check of the upper bound alone, and 1000 is far outside; code that takes
            // everything but input for output would answer for all three.
            for (const auto dir : { Vst::BusDirection{ 2 }, Vst::BusDirection{ -1 }, Vst::BusDirection{ 1000 } })
            {
                Vst::BusInfo info{};
                checks.expect (component.getBusInfo (Vst::kAudio, dir, 0, info) != kResultOk,
                               "bus info for direction " + std::to_string (dir));
                // A count has no error code to return, so refusing means answering 0.
                checks.expect (component.getBusCount (Vst::kAudio, dir) == 0,
                               "buses counted for direction " + std::to_string (dir));
                Vst::SpeakerArrangement arrangement = 0;
                checks.expect (plugin.processor->getBusArrangement (dir, 0, arrangement) != kResultOk,
                               "arrangement for direction " + std::to_string (dir));
            }

            Vst::BusInfo info{};
            // Index 1 is one past the single input bus, and -1 below tests the other end, since
            // indexes are signed.
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kInput, 1, info) != kResultOk, "input bus 1");
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kOutput, -1, info) != kResultOk, "output bus -1");
            // Direction and index name an existing audio bus, so the media type is the only reason
            // to refuse.
            checks.expect (component.getBusInfo (Vst::MediaType{ 7 }, Vst::kOutput, 0, info) != kResultOk,
                           "media type 7");

            // The buses that exist still answer.
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kInput, 0, info) == kResultOk, "input bus 0");
            // Without these positive checks, a plug-in that refused every query would pass.
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kOutput, 0, info) == kResultOk, "output bus 0");
            checks.expect (component.getBusCount (Vst::kAudio, Vst::kOutput) == 1, "output bus count");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}
