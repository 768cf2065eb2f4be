// The component's and the controller's interfaces and the controller's parameters, through the
// built bundle: every interface leads back to its one object, and values no parameter can hold
// are refused and never saved.

#include "HostSafety.h"

#include <cmath>
#include <limits>

namespace testhost::safety
{
namespace
{
// Every interface the component and the controller answer leads back to the same object, and
// the damaged-block guard holds through each of them.
TEST_F (HostSafety, EveryInterfaceOfComponentAndControllerIsTheSameObject)
{
    // The lambda returns its collected failures as text, so an empty string means that the test
    // passed.
    const auto failure = hostsafety::onNewInstance (
        [] (Instance& plugin)
        {
            Checks checks;

            // Pointers to different interfaces of one object may differ in value. COM requires a
            // query for FUnknown to give the same pointer whichever interface is asked, so that
            // pointer serves as the object's identity.
            const auto component = identityOf (plugin.component.get());
            checks.expect (identityOf (plugin.processor.get()) == component, "IAudioProcessor");

            const auto viaConnection = plugin.component.as<Vst::IConnectionPoint>();
            const auto viaUnits = plugin.component.as<Vst::IUnitInfo>();
            const auto viaContext = plugin.component.as<Vst::IProcessContextRequirements>();
            checks.expect (viaConnection && viaUnits && viaContext, "component lost an interface");
            // Casting each pointer to FUnknown lets one loop ask the same questions of unrelated
            // interface types.
            for (FUnknown* facet :
                 { static_cast<FUnknown*> (viaConnection.get()), static_cast<FUnknown*> (viaUnits.get()),
                   static_cast<FUnknown*> (viaContext.get()) })
            {
                // A missing interface has already been reported above; skipping it here lets the
                // remaining ones still be checked.
                if (facet == nullptr)
                    continue;
                Vst::IComponent* again = nullptr;
                // Checks the way back: the query must succeed and also yield the very IComponent
                // pointer the instance holds, not merely some component.
                checks.expect (facet->queryInterface (Vst::IComponent::iid, reinterpret_cast<void**> (&again))
                                       == kResultOk
                                   && again == plugin.component.get(),
                               "IComponent through another interface is another object");
                // A successful queryInterface adds a reference for the caller, which has to be
                // given back or the component would outlive its instance.
                if (again != nullptr)
                    again->release();
                checks.expect (identityOf (facet) == component, "FUnknown differs");
            }

            const auto controller = identityOf (plugin.controller.get());
            const auto controllerConnection = plugin.controller.as<Vst::IConnectionPoint>();
            const auto controllerUnits = plugin.controller.as<Vst::IUnitInfo>();
            const auto controller2 = plugin.controller.as<Vst::IEditController2>();
            const auto midi = plugin.controller.as<Vst::IMidiMapping>();
            // The controller is held to the same rule as the component, with its edit and MIDI
            // mapping interfaces added to the connection and unit ones.
            checks.expect (controllerConnection && controllerUnits && controller2 && midi,
                           "controller lost an interface");
            for (FUnknown* facet :
                 { static_cast<FUnknown*> (controllerConnection.get()), static_cast<FUnknown*> (controllerUnits.get()),
                   static_cast<FUnknown*> (controller2.get()), static_cast<FUnknown*> (midi.get()) })
            {
                if (facet == nullptr)
                    continue;
                Vst::IEditController* again = nullptr;
                checks.expect (facet->queryInterface (Vst::IEditController::iid, reinterpret_cast<void**> (&again))
                                       == kResultOk
                                   && again == plugin.controller.get(),
                               "IEditController through another interface is another object");
                // Gives back the reference the query added, as in the component's loop.
                if (again != nullptr)
                    again->release();
                checks.expect (identityOf (facet) == controller, "controller FUnknown differs");
            }

            // A block whose trailer names more bytes than it has, restored through the component
            // found behind its connection point.
            auto damaged = processorPart (storedBlock (plugin));
            const auto bad = withTrailer (damaged, soundTree());
            // Starts from the processor's own saved part with a trailer added, so the overlong
            // length is what marks the block as damaged.
            const auto lying = withOverlongTrailer (bad);
            if (viaConnection)
            {
                Vst::IComponent* behind = nullptr;
                viaConnection->queryInterface (Vst::IComponent::iid, reinterpret_cast<void**> (&behind));
                if (behind != nullptr)
                {
                    // Taken just before the call, so the comparison shows that a refusal leaves
                    // nothing half restored: the block has to be judged before its values are
                    // applied.
                    const auto before = plugin.getState();
                    auto stream = makeStream (lying);
                    checks.expect (behind->setState (stream.get()) == kResultFalse, "damaged block taken");
                    checks.expect (plugin.getState() == before, "state changed");
                    // Released only after the last use of the pointer, since the reference came
                    // from queryInterface.
                    behind->release();
                }
            }
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

// Parameter information asked for with an index outside the list: refused.
TEST_F (HostSafety, ParameterInfoOutsideTheListIsRefused)
{
    const CallCase cases[]{
        { "getParameterInfo out of range",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              const auto count = plugin.controller->getParameterCount();
              // Valid indexes run from 0 to count - 1, so count itself is the first one past the
              // end: with 4 parameters, 3 is the last valid index and 4 and 5 are refused. The
              // smallest int32 is included because its negation does not fit the type.
              for (const int32 index : { -1, count, count + 1, 1000000, std::numeric_limits<int32>::min() })
              {
                  Vst::ParameterInfo info{};
                  checks.expect (plugin.controller->getParameterInfo (index, info) == kResultFalse,
                                 "index " + std::to_string (index));
              }
              Vst::ParameterInfo info{};
              // The counterpart to the refusals: without it, a controller that refused every index
              // would pass. It needs at least one parameter in the list.
              checks.expect (plugin.controller->getParameterInfo (0, info) == kResultOk, "index 0");
          } },
    };
    runCallCases (cases);
}

// Values a host may send that no parameter can hold: refused, never saved.
TEST_F (HostSafety, NonFiniteValuesNeverReachAParameterOrTheStoredBlock)
{
    // One route by which a host can hand over a value. send returns its own failures as text,
    // empty when the route has no answer to check; name labels the case in the test output.
    struct ValueCase
    {
        const char* name;
        std::function<std::string (Instance&)> send;
    };

    // NaN compares false with every number, so a range check built from less-than and greater-than
    // can let it through, whereas an infinity would stop at an end of the range. Both kinds are
    // therefore sent.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    const ValueCase cases[]{
        { "process() changes",
          [=] (Instance& plugin)
          {
              ParameterChanges changes;
              changes.add (inputId, 0, nan);
              // Offset 16 falls in the middle of the 32-sample block, while the other two changes
              // arrive at its start.
              changes.add (mixId, 16, inf);
              changes.add (bypassId, 0, nan);
              std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.1f));
              plugin.process (audio, &changes);
              // Nothing is judged here: the shared checks below look at the state, the controller
              // and the audio after this block.
              return std::string();
          } },
        { "setParamNormalized",
          [=] (Instance& plugin)
          {
              Checks checks;
              checks.expect (plugin.controller->setParamNormalized (inputId, nan) == kResultFalse, "nan taken");
              checks.expect (plugin.controller->setParamNormalized (mixId, -inf) == kResultFalse, "-inf taken");
              return checks.failures;
          } },
        { "getParamValueByString",
          [] (Instance& plugin)
          {
              Checks checks;
              // "nan" names no value; infinities may read as the range's ends, never as themselves.
              for (const auto* text : { "nan", "-nan", "inf", "-inf" })
              {
                  // Held in a named variable so that the characters stay alive during the call
                  // that receives their pointer.
                  auto string = utf16 (text);
                  // A finite starting value, so a call that refuses the text and leaves value
                  // untouched passes the finiteness check.
                  Vst::ParamValue value = 0.25;
                  const auto result = plugin.controller->getParamValueByString (inputId, string.data(), value);
                  // The search matches "nan" and "-nan" alike. For the infinities either answer is
                  // accepted, provided the value stays finite.
                  if (std::strstr (text, "nan") != nullptr)
                      checks.expect (result == kResultFalse, std::string (text) + " answered");
                  checks.expect (std::isfinite (value), std::string (text) + " handed out");
              }
              // An ordinary number has to be accepted, or a controller that refused every text
              // would pass the loop above.
              auto twelve = utf16 ("12");
              Vst::ParamValue value = 0.0;
              checks.expect (plugin.controller->getParamValueByString (inputId, twelve.data(), value) == kResultOk,
                             "a number refused");
              return checks.failures;
          } },
    };

    for (const auto& c : cases)
    {
        // Each case gets a new instance, so values sent by one route cannot colour the result of
        // the next.
        const auto failure = hostsafety::onNewInstance (
            [&] (Instance& plugin)
            {
                // Both baselines are read before the case sends anything; the later comparisons
                // mean nothing if this order changes.
                const auto before = storedBlock (plugin);
                const auto inputBefore = plugin.controllerValue (inputId);

                Checks checks;
                checks.failures += c.send (plugin);

                std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.1f));
                // A further block without parameter changes: a non-finite value that had reached
                // the processing could still show in this audio or in the state saved next.
                plugin.process (audio);
                const auto after = plugin.getState();
                // Looks for the letters anywhere in the saved bytes, so a new parameter id or
                // element name containing "nan" or "inf" would fail this check too.
                checks.expect (!containsText (after, "nan") && !containsText (after, "inf"), "non-finite value saved");
                // Refusing a value must leave the earlier setting in place, so the processor's
                // part has to match byte for byte.
                checks.expect (processorPart (after) == processorPart (before), "a setting was lost");
                // NaN is not equal even to itself, so a NaN shown by the controller fails this
                // comparison as well.
                checks.expect (plugin.controllerValue (inputId) == inputBefore, "controller shows another value");
                for (const auto& channel : audio)
                    checks.expect (
                        std::all_of (channel.begin(), channel.end(), [] (float x) { return std::isfinite (x); }),
                        "audio not finite");
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << c.name;
    }
}
} // namespace
} // namespace testhost::safety
