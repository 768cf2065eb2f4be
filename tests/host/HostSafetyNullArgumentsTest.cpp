// Null and wrong objects from a host, through the built bundle: each refused with
// kInvalidArgument or kResultFalse, never followed into a crash. And hosts that make no usable
// messages: the controller still finds its processor.

#include "HostSafetyChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

using namespace testhost;
using namespace hostsafety;
using namespace Steinberg;

namespace
{
constexpr Vst::ParamID mixId = 950464717;

/** A message of the host's that has no attribute list, or is one. */
class BareMessage : public Vst::IMessage
{
public:
    virtual ~BareMessage() = default;

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IMessage::iid)
            || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<Vst::IMessage*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    std::string id = "TextMessage";

private:
    std::atomic<uint32> references{ 1 };
};

/** An attribute list and nothing else. */
class BareAttributes : public Vst::IAttributeList
{
public:
    virtual ~BareAttributes() = default;

    tresult PLUGIN_API setInt (AttrID, int64) override { return kResultTrue; }
    tresult PLUGIN_API getInt (AttrID, int64&) override { return kResultFalse; }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultTrue; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultTrue; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultTrue; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IAttributeList::iid)
            || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<Vst::IAttributeList*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32> references{ 1 };
};

/** How a host answers createInstance for a message. */
enum class Messages
{
    attributeListInstead,
    withoutAttributes,
    noInterface,
    nullObject,
    notAHostApplication
};

/** A host application whose messages are of the kind given. */
class CarelessHost : public Vst::IHostApplication
{
public:
    explicit CarelessHost (Messages kindIn) : kind (kindIn) {}
    virtual ~CarelessHost() = default;

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Careless host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        switch (kind)
        {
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
        if (FUnknownPrivate::iidEqual (queried, FUnknown::iid)
            || (kind != Messages::notAHostApplication
                && FUnknownPrivate::iidEqual (queried, Vst::IHostApplication::iid)))
        {
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Messages kind;
};

/** A host's connection proxy: hands every message on to the other side's connection point. */
class Proxy : public Vst::IConnectionPoint
{
public:
    explicit Proxy (Vst::IConnectionPoint* destinationIn) : destination (destinationIn) {}
    virtual ~Proxy() = default;

    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify (Vst::IMessage* message) override { return destination->notify (message); }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queried, Vst::IConnectionPoint::iid)
            || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        {
            *obj = static_cast<Vst::IConnectionPoint*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Vst::IConnectionPoint* destination;
};

struct NullCase
{
    const char* name;
    std::function<tresult (Instance&)> call;
};

std::string checkRefused (const NullCase& c)
{
    return inChild (
        [&]
        {
            Module module (bundlePath());
            Instance plugin (module);
            const auto result = c.call (plugin);
            if (result != kInvalidArgument && result != kResultFalse)
                return std::string ("answered ") + std::to_string (result);
            // The plug-in still works afterwards.
            if (plugin.controller->getParameterCount() != 4)
                return std::string ("the controller lost its parameters");
            return std::string();
        });
}

Vst::ProgramListID firstProgramList (Vst::IUnitInfo& units)
{
    Vst::ProgramListInfo info{};
    return units.getProgramListCount() > 0 && units.getProgramListInfo (0, info) == kResultOk ? info.id : 0;
}
} // namespace

// Null strings and buffers, messages without attributes, and a controller connected to itself.
TEST (HostSafetyNullArguments, NullAndWrongObjectsAreRefused)
{
    const NullCase cases[]{
        { "getControllerClassId (null)", [] (Instance& p) { return p.component->getControllerClassId (nullptr); } },
        { "controller getProgramName (null name)",
          [] (Instance& p)
          {
              auto units = p.controller.as<Vst::IUnitInfo>();
              return units->getProgramName (firstProgramList (*units.get()), 0, nullptr);
          } },
        { "controller getProgramInfo (null attribute and value)",
          [] (Instance& p)
          {
              auto units = p.controller.as<Vst::IUnitInfo>();
              return units->getProgramInfo (firstProgramList (*units.get()), 0, nullptr, nullptr);
          } },
        { "controller getProgramInfo (null value)",
          [] (Instance& p)
          {
              auto units = p.controller.as<Vst::IUnitInfo>();
              return units->getProgramInfo (firstProgramList (*units.get()), 0, "name", nullptr);
          } },
        { "component getProgramName (null name)",
          [] (Instance& p)
          {
              auto units = p.component.as<Vst::IUnitInfo>();
              return units->getProgramName (firstProgramList (*units.get()), 0, nullptr);
          } },
        { "controller getProgramPitchName (null name)",
          [] (Instance& p)
          {
              auto units = p.controller.as<Vst::IUnitInfo>();
              return units->getProgramPitchName (firstProgramList (*units.get()), 0, 60, nullptr);
          } },
        { "controller notify (TextMessage without attributes)",
          [] (Instance& p)
          {
              Ref<Vst::IMessage> message (new BareMessage());
              return p.controller.as<Vst::IConnectionPoint>()->notify (message.get());
          } },
        { "component notify (message without attributes)",
          [] (Instance& p)
          {
              Ref<Vst::IMessage> message (new BareMessage());
              return p.component.as<Vst::IConnectionPoint>()->notify (message.get());
          } },
        { "controller connect (itself)",
          [] (Instance& p)
          {
              auto point = p.controller.as<Vst::IConnectionPoint>();
              return point->connect (point.get());
          } },
        { "component connect (itself)",
          [] (Instance& p)
          {
              auto point = p.component.as<Vst::IConnectionPoint>();
              return point->connect (point.get());
          } },
        { "controller setComponentState (null)",
          [] (Instance& p) { return p.controller->setComponentState (nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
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
        const auto failure = inChild (
            [kind = kind]
            {
                Module module (bundlePath());
                auto factory = module.factory();
                const PluginClasses classes (*factory.get());
                CarelessHost host (kind);

                auto component = create<Vst::IComponent> (*factory.get(), classes.component);
                auto controller = create<Vst::IEditController> (*factory.get(), classes.controller);
                if (!component || !controller)
                    return std::string ("cannot create the plug-in");
                component->initialize (&host);
                controller->initialize (&host);

                auto componentPoint = component.as<Vst::IConnectionPoint>();
                auto controllerPoint = controller.as<Vst::IConnectionPoint>();
                Proxy toController (controllerPoint.get()), toComponent (componentPoint.get());
                componentPoint->connect (&toController);
                controllerPoint->connect (&toComponent);

                Checks checks;
                checks.expect (controller->getParameterCount() == 4,
                               "the controller found no processor: " + std::to_string (controller->getParameterCount())
                                   + " parameters");
                {
                    Ref<IPlugView> view (controller->createView (Vst::ViewType::kEditor));
                    checks.expect (static_cast<bool> (view), "no editor view");
                }

                // A state the component stored with another mix reaches the controller.
                auto processor = component.as<Vst::IAudioProcessor>();
                Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
                processor->setupProcessing (setup);
                component->setActive (true);
                ParameterChanges changes;
                changes.add (mixId, 0, 0.25);
                ProcessBuffers buffers (2, 32);
                processor->process (buffers.prepare (32, &changes));
                component->setActive (false);
                auto stored = makeStream();
                component->getState (stored.get());
                stored->seek (0, IBStream::kIBSeekSet, nullptr);
                controller->setComponentState (stored.get());
                checks.expect (std::abs (controller->getParamNormalized (mixId) - 0.25) < 1e-6,
                               "the controller shows mix " + std::to_string (controller->getParamNormalized (mixId)));

                componentPoint->disconnect (&toController);
                controllerPoint->disconnect (&toComponent);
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
    const auto failure = inChild (
        []
        {
            Module module (bundlePath());
            Instance plugin (module);
            auto& component = *plugin.component.get();

            Checks checks;
            for (const auto dir : { Vst::BusDirection{ 2 }, Vst::BusDirection{ -1 }, Vst::BusDirection{ 1000 } })
            {
                Vst::BusInfo info{};
                checks.expect (component.getBusInfo (Vst::kAudio, dir, 0, info) != kResultOk,
                               "bus info for direction " + std::to_string (dir));
                checks.expect (component.getBusCount (Vst::kAudio, dir) == 0,
                               "buses counted for direction " + std::to_string (dir));
                Vst::SpeakerArrangement arrangement = 0;
                checks.expect (plugin.processor->getBusArrangement (dir, 0, arrangement) != kResultOk,
                               "arrangement for direction " + std::to_string (dir));
            }

            Vst::BusInfo info{};
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kInput, 1, info) != kResultOk, "input bus 1");
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kOutput, -1, info) != kResultOk, "output bus -1");
            checks.expect (component.getBusInfo (Vst::MediaType{ 7 }, Vst::kOutput, 0, info) != kResultOk,
                           "media type 7");

            // The buses that exist still answer.
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kInput, 0, info) == kResultOk, "input bus 0");
            checks.expect (component.getBusInfo (Vst::kAudio, Vst::kOutput, 0, info) == kResultOk, "output bus 0");
            checks.expect (component.getBusCount (Vst::kAudio, Vst::kOutput) == 1, "output bus count");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}
