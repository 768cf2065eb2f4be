/*
 * Plays the host for a VST 3 plug-in module in a random but repeatable sequence of calls, and ends
 * the process with a fault when an answer breaks a rule. One seed yields a sub-seed per step, and
 * run() takes the steps through set-up, weighted random actions and teardown. Traced calls are
 * written out before they are made, so a crash leaves the unfinished call as the last line. The
 * session mirrors what the plug-in accepted (setup, activation, channel counts, saved blocks), and
 * later steps judge answers against that mirror. Call classes named in options.avoided are left
 * out.
 */
#include "Session.h"

#include "HostileActions.h"

#include "HostObjects.h"
#include "StateBlocks.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace Steinberg
{
// Provides the storage of this interface's iid. queriedIids() takes its address and viewCalls()
// queries for it, so without a definition in the program the link would fail.
DEF_CLASS_IID (IPlugViewContentScaleSupport)
} // namespace Steinberg

namespace hostfuzz
{
using namespace Steinberg;
using testhost::Ref;

// Session::avoids() is called with these same names, so a name must be spelled alike here and at
// its avoids() calls; a renamed entry would no longer match the code it is meant to switch off.
const std::vector<CallClass>& callClasses()
{
    static const std::vector<CallClass> classes{
        { "trailer-bomb", "stored blocks whose trailer tree is nested deep or declares huge counts and sizes" },
        { "identity", "interfaces reached through another interface, and the one-object identity check" },
        { "no-seek", "state streams whose seek and tell answer kNotImplemented" },
        { "short-read", "state streams that deliver 1 or 64 bytes per read" },
        { "lying-size", "state streams whose ISizeableStream size is wrong" },
        { "param-index", "getParameterInfo with an index outside the list" },
        { "negative-samples", "process with numSamples = -1" },
        { "grow-without-reactivate", "process after a bus arrangement change without setActive" },
        { "huge-max-block", "setupProcessing with maxSamplesPerBlock above 2^20" },
        { "forged-notify", "notify with a JuceVST3EditController attribute" },
        { "view-teardown", "views released after their controller is terminated or the module left" },
        { "view-attach", "attached with a window id that is no window (with --display only)" },
        { "view-size", "onSize with another size, and non-finite content scale factors" },
        { "stale-output", "output checks on buses and channels the host did not set up" },
        { "nonfinite-param", "NaN and infinities as parameter values and texts" },
        { "over-max-block", "process with more samples than the maximum block of the last setup" },
        { "view-unattached", "removed, and content scale changes with a frame, on a view never attached" },
        { "sample-size-mismatch", "process in the other sample size than the last setup's" },
        { "incomplete-save",
          "the check that every save holds all three controls' values (and round trips of saves that do not)" },
        { "unknown-speakers", "bus arrangements naming speaker bit 63" },
        { "unload-after-leak", "unloading the module after a teardown that released connected objects undisconnected" },
    };
    // Built once, on the first call, by appending the classes of hostileCallClasses() to a copy of
    // the list above. Being static, it outlives the returned reference, and callers can keep
    // pointers into it.
    static const auto withHostile = [&]
    {
        auto all = classes;
        const auto& hostile = hostileCallClasses();
        all.insert (all.end(), hostile.begin(), hostile.end());
        return all;
    }();
    return withHostile;
}

namespace
{
// The largest magnitude the plug-in can give for inputs within [-1, 1] at any rate: dry and wet
// weights of at most 1 each, a soft clipper bounded by 1, the make-up factor 2.8 and an output
// level of at most 0 dB. The host's output buffers start at `sentinel`, far above it, so a
// sample the plug-in left alone shows.
constexpr float outputBound = 2.0f * 2.8f + 1.0e-3f;
// With the bound at 2 x 2.8 + 0.001 = 5.601, an untouched sample of 99 fails the range check in
// process(). 99 is exact in both float and double, so the == comparison there recognises it in
// either precision.
constexpr float sentinel = 99.0f;

// The length and the order both matter: anyParamId() draws an index with below (4), process()
// treats knownIds[3] differently from the others, and parameterInfo() expects a count of 4.
constexpr Vst::ParamID knownIds[]{ 100358090, 950464717, 1141971201, 1652125811 };

bool isKnownId (Vst::ParamID id)
{
    return std::find (std::begin (knownIds), std::end (knownIds), id) != std::end (knownIds);
}

// Tells a real result code from a stray number, such as an uninitialised return value. kResultTrue
// has the same value as kResultOk and so needs no entry of its own.
bool isValidResult (tresult r)
{
    for (const auto valid : { kResultOk, kResultFalse, kInvalidArgument, kNotImplemented, kInternalError,
                              kNotInitialized, kOutOfMemory, kNoInterface })
        if (r == valid)
            return true;
    return false;
}

// A row of the table that queryInterfaces() draws from: the name goes into the trace, the iid into
// the call.
struct NamedIid
{
    const char* name;
    // Points at the interface's own static iid instead of holding a copy. queryInterfaces() relies
    // on this, because it recognises IComponent, IAudioProcessor and IEditController by comparing
    // addresses, not bytes.
    const TUID* iid;
};

// Mixes interfaces of the component, the controller, the view, the factory and the stream. Asking
// an object for one that belongs elsewhere is intended: it must either be refused with a null
// pointer or come back as the same object.
const std::vector<NamedIid>& queriedIids()
{
    // Static because the table below keeps its address for the rest of the program.
    static const TUID bogus = INLINE_UID (0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
    static const std::vector<NamedIid> iids{
        { "FUnknown", &FUnknown::iid.toTUID() },
        { "IPluginBase", &IPluginBase::iid.toTUID() },
        { "IComponent", &Vst::IComponent::iid.toTUID() },
        { "IAudioProcessor", &Vst::IAudioProcessor::iid.toTUID() },
        { "IEditController", &Vst::IEditController::iid.toTUID() },
        { "IEditController2", &Vst::IEditController2::iid.toTUID() },
        { "IConnectionPoint", &Vst::IConnectionPoint::iid.toTUID() },
        { "IUnitInfo", &Vst::IUnitInfo::iid.toTUID() },
        { "IMidiMapping", &Vst::IMidiMapping::iid.toTUID() },
        { "IProcessContextRequirements", &Vst::IProcessContextRequirements::iid.toTUID() },
        { "INoteExpressionController", &Vst::INoteExpressionController::iid.toTUID() },
        { "IKeyswitchController", &Vst::IKeyswitchController::iid.toTUID() },
        { "IPlugView", &IPlugView::iid.toTUID() },
        { "IPlugViewContentScaleSupport", &IPlugViewContentScaleSupport::iid.toTUID() },
        { "IPluginFactory", &IPluginFactory::iid.toTUID() },
        { "IBStream", &IBStream::iid.toTUID() },
        { "bogus", &bogus },
    };
    return iids;
}

/** Which plug-in object an interface belongs to: one COM identity per object. */
enum class Owner
{
    component,
    controller,
    other
};

/** An interface the host got from queryInterface and keeps until it lets go of it. */
struct Held
{
    // Keeps the object alive for as long as the entry exists, so a held interface can outlast the
    // handles it was reached through.
    Ref<FUnknown> object;
    Owner owner;
    // The path by which the interface was reached, for the trace. Interfaces queried from held
    // ones extend it, as in "component.IAudioProcessor.FUnknown".
    std::string what;
};

// One sequence of host calls. The flags and counts at the end are the host's belief about the
// plug-in, updated from its answers; a new action has to keep them in step with what it does, or
// later checks will judge the plug-in against a wrong picture.
class Session
{
public:
    // Keeps references to the module pointer and to the options, so both must outlive the session.
    // tearDown() may reset the caller's module pointer through that reference.
    Session (std::unique_ptr<testhost::Module>& moduleIn, uint64_t seedIn, const SessionOptions& optionsIn, int fd) :
        module (moduleIn), seed (seedIn), options (optionsIn), traceFd (fd)
    {
    }

    // Draws the number of actions and the seeds, then plays the steps in order. With maxSteps = 40
    // the modulus is 33, which gives 8 to 40 actions; with maxSteps of 8 or less it is 1, which
    // gives exactly 8.
    void run()
    {
        // Used for nothing but the step count and the step seeds. The count takes one draw
        // whatever maxSteps is, so step 10 gets the same seed in a shorter and in a longer run.
        std::mt19937_64 master (seed);
        const auto numSteps =
            8 + static_cast<int> (master() % static_cast<uint64_t> (std::max (1, options.maxSteps - 7)));
        // The seeds are drawn before any step runs, so a step's random stream does not depend on
        // how many numbers earlier steps used or on which steps are dropped.
        std::vector<uint64_t> stepSeeds;
        for (int i = 0; i < numSteps + setUpSteps + 1; ++i)
            stepSeeds.push_back (master());

        // The counter is a member because say(), traced() and fillBus() read it.
        for (step = 0; step < static_cast<int> (stepSeeds.size()); ++step)
        {
            // A dropped step keeps its number and its seed, so the rest of the sequence stays as
            // it was. Set-up and teardown steps can be dropped too, which is why the methods below
            // check for missing objects themselves.
            if (options.droppedSteps.count (step) != 0)
                continue;
            random.seed (stepSeeds[static_cast<size_t> (step)]);
            // The whole step runs inside guarded(), so an exception the plug-in lets out becomes a
            // fault with the step's number instead of ending the process without a message.
            guarded (
                [&]
                {
                    // With 8 actions there are 15 steps: 0 to 5 set up, 6 to 13 act and 14 tears
                    // down.
                    if (step < setUpSteps)
                        setUp (step);
                    else if (step == static_cast<int> (stepSeeds.size()) - 1)
                        tearDown();
                    else
                        act();
                });
        }
    }

private:
    //==============================================================================
    // Tracing and failing

    void say (const std::string& text) { write ("step " + std::to_string (step) + ": " + text + "\n"); }

    // Goes straight to the descriptor without a buffer of its own, so a line has already left the
    // process when the next plug-in call crashes it.
    void write (const std::string& line)
    {
        auto* at = line.data();
        auto left = line.size();
        while (left > 0)
        {
            // A pipe may take less than was offered, hence the loop. On an error or a zero the
            // rest of the line is given up and the sequence goes on.
            const auto written = ::write (traceFd, at, left);
            if (written <= 0)
                break;
            at += written;
            left -= static_cast<size_t> (written);
        }
    }

    // Leaves through _exit, which runs no destructors and no exit handlers. The plug-in is
    // therefore not called again after a fault, and the fault line stays the last one of the
    // trace.
    [[noreturn]] void fail (const std::string& why)
    {
        say ("FAULT: " + why);
        ::_exit (faultExitStatus);
    }

    // The message is an argument and so is built even when the condition holds. It has to be valid
    // to build in both cases, which is why setState() tests its optional before printing it.
    void expect (bool condition, const std::string& why)
    {
        if (!condition)
            fail (why);
    }

    /** Writes the call to the trace before making it (so a crash shows which), then its result. */
    template <typename Call>
    auto traced (const std::string& call, Call&& makeCall)
    {
        // Written without a line end. A call that never returns leaves a last line without " -> ",
        // and that line names the call.
        write ("step " + std::to_string (step) + ": " + call);
        const auto result = makeCall();
        // A string stream accepts the different types that come back here: result codes, counts,
        // doubles, and the view pointer of createView().
        std::ostringstream text;
        text << " -> " << result << "\n";
        write (text.str());
        return result;
    }

    // For calls that answer a tresult. An answer outside the known codes ends the process here, so
    // callers only see codes from isValidResult(). Calls that return counts or values go through
    // traced() instead.
    template <typename Call>
    tresult checked (const std::string& call, Call&& makeCall)
    {
        const auto r = traced (call, makeCall);
        if (!isValidResult (r))
            fail (call + " answered " + std::to_string (r) + ", which is no VST 3 result code");
        return r;
    }

    // Turns an escaping exception into a fault. fail() leaves by _exit and not by throwing, so a
    // fault raised inside the body is not caught and reported a second time.
    template <typename Body>
    void guarded (Body&& body)
    {
        // Exceptions from the session's own code, such as a failed allocation, end up in the same
        // handlers as those from the plug-in.
        try
        {
            body();
        }
        catch (const std::exception& e)
        {
            fail (std::string ("an exception escaped into the host: ") + e.what());
        }
        catch (...)
        {
            fail ("an exception escaped into the host");
        }
    }

    // Where this stands to the left of chance() in a condition, an avoided class draws no random
    // number. The same step seed can then lead to different later choices within that step, though
    // not in other steps.
    bool avoids (const char* callClass) const { return options.avoided.count (callClass) != 0; }

    //==============================================================================
    // Random choices

    template <typename T>
    T pick (std::initializer_list<T> choices)
    {
        // Elements are equally likely, and listing one twice doubles its share: with kRealtime
        // given twice among five modes, it comes up in 2 of 5 draws. The list must not be empty,
        // because its size is the divisor.
        return *(choices.begin() + static_cast<std::ptrdiff_t> (random() % choices.size()));
    }

    // Gives 0 to n - 1. For n of zero or less it gives 0 without drawing, so the result is no
    // valid index into an empty container and callers test for emptiness first.
    int below (int n) { return n <= 0 ? 0 : static_cast<int> (random() % static_cast<uint64_t> (n)); }
    // The draw is 0 to 99, so chance (4) holds for 0, 1, 2 and 3. A value of 0 never holds and 100
    // always does.
    bool chance (int percent) { return below (100) < percent; }
    // From 0 up to but not including 1. The standard leaves open how a distribution turns engine
    // output into a value, so another standard library may replay the same seed with other
    // numbers.
    double unit() { return std::uniform_real_distribution<double> (0.0, 1.0) (random); }

    // Four draws in five give an ID the plug-in knows. The rest go to fixed extremes or to 32
    // random bits, to see how it answers for parameters it may not have.
    Vst::ParamID anyParamId()
    {
        if (chance (80))
            return knownIds[below (4)];
        // The list is built before the choice is made, so the random ID uses up a draw even when
        // another element is picked.
        return pick<Vst::ParamID> ({ 0, 1, 0xFFFFFFFF, static_cast<Vst::ParamID> (random()) });
    }

    /** A normalised value as hosts send them: mostly good, sometimes out of range or not a number. */
    double anyNormalisedValue()
    {
        // Altogether about 70% of the values are ordinary, 9% are NaN or an infinity (30% of the
        // remaining 30%) and 21% come from the last list, where 0, 1 and the smallest denormal are
        // still in range. With "nonfinite-param" avoided, the last list takes the full 30%.
        if (chance (70))
            return unit();
        if (!avoids ("nonfinite-param") && chance (30))
            return pick ({ std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() });
        return pick ({ 0.0, 1.0, -0.5, 1.5, 1.0e300, -1.0e300, std::numeric_limits<double>::denorm_min() });
    }

    //==============================================================================
    // The objects a host holds

    /** One of the handles a host holds to an object (the first while identity faults are
        avoided), or nullptr while it holds none. */
    template <typename Handles>
    auto anyOf (Handles& handles) -> decltype (handles.front().get())
    {
        // Dropped or skipped set-up steps can leave the list empty, so callers test for null. The
        // pointer is borrowed: the handle in the vector keeps the object alive.
        if (handles.empty())
            return nullptr;
        // Handles after the first were added by queryInterfaces(). Choosing among them sends calls
        // through interfaces that were reached by way of others.
        return handles[static_cast<size_t> (avoids ("identity") ? 0 : below (static_cast<int> (handles.size())))].get();
    }

    Vst::IComponent* anyComponent() { return anyOf (componentHandles); }
    Vst::IAudioProcessor* anyProcessor() { return anyOf (processorHandles); }
    Vst::IEditController* anyController() { return anyOf (controllerHandles); }

    // Gives an empty Ref when the source is null, when the object refuses or when it answers
    // kResultOk without an object. Nothing is traced or judged here, so a crash inside shows up
    // after the last traced call.
    template <typename Interface>
    Ref<Interface> query (FUnknown* from)
    {
        Interface* result = nullptr;
        if (from != nullptr && from->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) == kResultOk
            && result != nullptr)
            return Ref<Interface> (result);
        return {};
    }

    // COM requires that a query for FUnknown gives the same pointer from whichever interface of an
    // object it is asked, so comparing these pointers tells whether two interfaces belong to one
    // object.
    static FUnknown* identityOf (FUnknown* object)
    {
        FUnknown* root = nullptr;
        if (object == nullptr || object->queryInterface (FUnknown::iid, reinterpret_cast<void**> (&root)) != kResultOk)
            return nullptr;
        // The reference is given back at once, since the pointer serves for comparison and the
        // caller still holds the object through another interface. The result must not be used to
        // keep an object alive.
        root->release();
        return root;
    }

    //==============================================================================
    // Set-up: what a host does first, each step sometimes left out

    static constexpr int setUpSteps = 6;

    // Performs one set-up step. Steps 2 to 5 are each left out with a chance of 4%, so about 85%
    // of the sequences (0.96 to the fourth power) get a complete set-up when none are dropped.
    void setUp (int which)
    {
        // The first two (factory and component) are always there; the rest mostly.
        if (which >= 2 && chance (4))
        {
            say ("(set-up step left out)");
            return;
        }

        switch (which)
        {
            case 0:
                say ("GetPluginFactory");
                factory = module->factory();
                expect (static_cast<bool> (factory), "GetPluginFactory gave no factory");
                // Must come before createComponent(), which asks the factory for the class ID
                // found here.
                findClasses();
                break;
            case 1:
                createComponent();
                break;
            case 2:
                initialiseComponent();
                break;
            case 3:
                createController();
                break;
            case 4:
                initialiseController();
                break;
            default:
                connect();
                // Runs even if connect() found nothing to connect: the handler and the first state
                // transfer do not need the connection.
                if (auto* controller = anyController())
                {
                    checked ("controller.setComponentHandler(host)",
                             [&] { return controller->setComponentHandler (&host); });
                    // Passes the component's present state to the controller, as hosts do after
                    // creating the pair, so that both start from the same values.
                    syncController();
                }
                break;
        }
    }

    // Looks the classes up by category, not by position. If two classes share a category, the
    // later one wins; a category that is not listed leaves its class ID as it was.
    void findClasses()
    {
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            // A class the factory will not describe is skipped without a fault, and the loop goes
            // on with the next index.
            if (factory->getClassInfo (i, &info) != kResultOk)
                continue;
            // The IDs are copied because info is a local of this loop pass.
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClass, info.cid, sizeof (TUID));
            else if (std::strcmp (info.category, testhost::pluginCompatibilityClass) == 0)
                std::memcpy (compatibilityClass, info.cid, sizeof (TUID));
        }
    }

    // Makes the component and resets what the session believes about it. The processor is obtained
    // by a query on the component, so both handles lead to one object.
    void createComponent()
    {
        if (!factory)
            return;
        void* raw = nullptr;
        checked ("factory.createInstance(component, IComponent)",
                 [&] { return factory->createInstance (componentClass, Vst::IComponent::iid, &raw); });
        // Judged by the pointer: without a component there would be nothing for the rest of the
        // sequence to call.
        expect (raw != nullptr, "the factory made no component");
        componentHandles.clear();
        processorHandles.clear();
        componentHandles.emplace_back (static_cast<Vst::IComponent*> (raw));
        // Kept as the reference value for the identity check in queryInterfaces().
        componentIdentity = identityOf (componentHandles[0].get());
        expect (componentIdentity != nullptr, "the component answers no FUnknown");
        auto processor = query<Vst::IAudioProcessor> (componentHandles[0].get());
        expect (static_cast<bool> (processor), "the component is no IAudioProcessor");
        processorHandles.push_back (processor);
        // These flags describe one component, so a new one starts with none of them set; a
        // leftover flag would let process() take its output checks too far.
        componentInitialised = active = processing = preparedInOrder = false;
        arrangementChanged = false;
        // The host assumes stereo on both sides until busArrangements() reads back something else.
        inChannels = outChannels = 2;
        inBusActive = outBusActive = false;
        setupAccepted = false;
    }

    // Also called from lifecycle(), where the component may already be initialised or have been
    // terminated.
    void initialiseComponent()
    {
        if (auto* component = anyComponent())
        {
            // One time in twenty the component gets no host context.
            const auto withContext = chance (95);
            const auto r = checked (std::string ("component.initialize(") + (withContext ? "host" : "null") + ")",
                                    [&] {
                                        // The cast names one base: host also serves as the
                                        // component handler, so it has FUnknown by more than one
                                        // path and could not be converted to FUnknown directly.
                                        return component->initialize (
                                            withContext ? static_cast<Vst::IHostApplication*> (&host) : nullptr);
                                    });
            // The flag is kept with || because a second initialize on a live component may be
            // refused, and that refusal does not undo the first.
            componentInitialised = componentInitialised || r == kResultOk;
        }
    }

    // The class ID comes from the component, so without a component, or when it declines to name a
    // controller, the sequence goes on without one. Later actions find an empty handle list and
    // return.
    void createController()
    {
        if (!factory || componentHandles.empty())
            return;
        TUID controllerClass{};
        if (checked ("component.getControllerClassId",
                     [&] { return componentHandles[0]->getControllerClassId (controllerClass); })
            != kResultOk)
            return;
        void* raw = nullptr;
        checked ("factory.createInstance(controller, IEditController)",
                 [&] { return factory->createInstance (controllerClass, Vst::IEditController::iid, &raw); });
        expect (raw != nullptr, "the factory made no controller");
        controllerHandles.clear();
        controllerHandles.emplace_back (static_cast<Vst::IEditController*> (raw));
        // The controller is an object of its own, with its own identity; queryInterfaces()
        // compares a query's result with the identity of the object it started from.
        controllerIdentity = identityOf (controllerHandles[0].get());
        controllerInitialised = controllerTerminated = false;
    }

    // Does not clear controllerTerminated. A controller that was terminated and initialised again
    // is therefore no longer held to the exact parameter count in parameterInfo().
    void initialiseController()
    {
        if (auto* controller = anyController())
        {
            const auto r = checked ("controller.initialize(host)", [&]
                                    { return controller->initialize (static_cast<Vst::IHostApplication*> (&host)); });
            controllerInitialised = controllerInitialised || r == kResultOk;
        }
    }

    // Fetches both connection points afresh and introduces the two objects to each other.
    // reconnect() can call this while they are already connected.
    void connect()
    {
        if (componentHandles.empty() || controllerHandles.empty())
            return;
        componentPoint = query<Vst::IConnectionPoint> (componentHandles[0].get());
        controllerPoint = query<Vst::IConnectionPoint> (controllerHandles[0].get());
        if (componentPoint && controllerPoint)
        {
            checked ("component.connect(controller)", [&] { return componentPoint->connect (controllerPoint.get()); });
            checked ("controller.connect(component)", [&] { return controllerPoint->connect (componentPoint.get()); });
            // Set after both calls whatever they answered, so it means that the host made the
            // connection, not that the plug-in agreed to it.
            connected = true;
        }
    }

    // Undoes connect() in the same order, component first. If either point is already gone, as
    // after a release in a careless teardown, no call is made and only the flag is cleared.
    void disconnect()
    {
        if (componentPoint && controllerPoint)
        {
            checked ("component.disconnect(controller)",
                     [&] { return componentPoint->disconnect (controllerPoint.get()); });
            checked ("controller.disconnect(component)",
                     [&] { return controllerPoint->disconnect (componentPoint.get()); });
        }
        connected = false;
    }

    // Does nothing when there is no controller or when the component gave no block to pass on.
    void syncController()
    {
        auto* controller = anyController();
        const auto current = snapshot();
        if (controller == nullptr || !current)
            return;
        // The stream starts with the host's one reference, which is dropped right after the call.
        // A plug-in that wants the stream for longer has to hold a reference of its own.
        auto* stream = new FuzzStream (*current);
        checked ("controller.setComponentState(current)", [&] { return controller->setComponentState (stream); });
        stream->release();
    }

    //==============================================================================
    // The sequence's calls

    void act()
    {
        using Action = void (Session::*)();
        // Pairs an action with its share of the draws; the function pointer is called on this
        // session.
        struct Weighted
        {
            int weight;
            Action action;
        };
        // Weights are shares of their sum, which is 121 here, so process() comes up in about 15%
        // of the steps. Adding or reweighting an entry changes which action a given seed leads to.
        static const Weighted actions[]{
            { 18, &Session::process },        { 8, &Session::setupProcessing }, { 6, &Session::setActive },
            { 4, &Session::setProcessing },   { 5, &Session::busArrangements }, { 4, &Session::busActivation },
            { 4, &Session::busQueries },      { 7, &Session::getState },        { 10, &Session::setState },
            { 3, &Session::controllerState }, { 5, &Session::parameterInfo },   { 5, &Session::parameterText },
            { 6, &Session::parameterValues }, { 3, &Session::unitInfo },        { 3, &Session::notify },
            { 5, &Session::queryInterfaces }, { 3, &Session::releaseHeld },     { 3, &Session::createView },
            { 6, &Session::viewCalls },       { 2, &Session::releaseView },     { 3, &Session::factoryCalls },
            { 1, &Session::lifecycle },       { 1, &Session::reconnect },       { 6, &Session::hostile },
        };
        int total = 0;
        for (const auto& a : actions)
            total += a.weight;
        // Walks the table and subtracts weights until the roll falls inside one. A roll of 20
        // passes process (20 - 18 = 2) and lands in setupProcessing, because 2 < 8.
        auto roll = below (total);
        for (const auto& a : actions)
        {
            if (roll < a.weight)
            {
                (this->*a.action)();
                return;
            }
            roll -= a.weight;
        }
    }

    /** One action of the groups in HostileActions.cpp. */
    void hostile()
    {
        // Hands over borrowed pointers, which are null where the session has no such object,
        // together with the live list of views. The five empty braces are the callbacks filled in
        // below.
        HostileAccess access{
            random, anyComponent(), anyProcessor(), anyController(), views, &host, options.withDisplay, {}, {}, {}, {},
            {}
        };
        // The callbacks lead back into this session, so calls made over there are traced, checked
        // and counted under the same step number.
        access.checked = [this] (const std::string& call, const std::function<tresult()>& makeCall)
        { return checked (call, makeCall); };
        access.expect = [this] (bool condition, const std::string& why) { expect (condition, why); };
        access.say = [this] (const std::string& text) { say (text); };
        access.avoids = [this] (const char* callClass) { return avoids (callClass); };
        // Lets an action that terminated the controller say so; otherwise parameterInfo() would
        // still demand four parameters.
        access.controllerTerminated = [this] { controllerTerminated = true; };
        runHostileAction (access);
    }

    //------------------------------------------------------------------------------
    void setupProcessing()
    {
        auto* processor = anyProcessor();
        if (processor == nullptr)
            return;

        Vst::ProcessSetup setup{};
        // Mode 7 lies past kOffline. Should the plug-in accept it, process() does not count the
        // setup as well-formed.
        setup.processMode = pick<int32> ({ Vst::kRealtime, Vst::kRealtime, Vst::kPrefetch, Vst::kOffline, 7 });
        // Size 5 is neither of the two VST 3 sample sizes, and together with 64-bit it shares the
        // remaining 15%.
        setup.symbolicSampleSize = chance (85) ? Vst::kSample32 : pick<int32> ({ Vst::kSample64, 5 });
        // The second list holds rates no device has, among them zero, a negative rate, NaN and
        // infinity. If one is accepted, process() excludes zero, negative and non-finite rates
        // from its well-formed case.
        setup.sampleRate = chance (85)
                               ? pick ({ 44100.0, 48000.0, 96000.0, 22050.0, 8000.0, 192000.0, 384000.0, 1234.5678 })
                               : pick ({ 1.0, 0.0, -44100.0, 1.0e9, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity() });
        // 1 << 20 is the largest block the check below lets the plug-in accept.
        setup.maxSamplesPerBlock = chance (85) ? pick<int32> ({ 32, 64, 128, 256, 512, 1024, 4096, 8192 })
                                               : pick<int32> ({ 1, 0, -1, 1 << 20 });
        // Replaces the size drawn above in 3% of the calls with one that must be refused.
        if (!avoids ("huge-max-block") && chance (3))
            setup.maxSamplesPerBlock = pick<int32> ({ 1 << 28, std::numeric_limits<int32>::max() });

        std::ostringstream call;
        call << "processor.setupProcessing(mode " << setup.processMode << ", size " << setup.symbolicSampleSize
             << ", rate " << setup.sampleRate << ", max " << setup.maxSamplesPerBlock << ")";
        const auto r = checked (call.str(), [&] { return processor->setupProcessing (setup); });

        // The limit itself may be accepted: 1048576 passes, while 1 << 28 and the largest int32
        // are faults if answered with kResultOk.
        if (setup.maxSamplesPerBlock > (1 << 20))
            expect (r != kResultOk,
                    "a maximum block of " + std::to_string (setup.maxSamplesPerBlock) + " samples was accepted");
        // A refused setup leaves lastSetup alone, so process() goes on using the block size, the
        // precision and the mode the plug-in last agreed to.
        if (r == kResultOk)
        {
            setupAccepted = true;
            lastSetup = setup;
            preparedInOrder = false; // a new setup takes effect with the next activation
        }
    }

    // Activates in 60% of the calls and deactivates otherwise, without regard to the present
    // state, so repeated activations occur as well.
    void setActive()
    {
        auto* component = anyComponent();
        if (component == nullptr)
            return;
        const bool state = chance (60);
        const auto r = checked (std::string ("component.setActive(") + (state ? "true" : "false") + ")",
                                [&] { return component->setActive (state); });
        // Example: after an accepted setup an inactive, initialised component becomes prepared. If
        // a new setup arrives while it is active, preparedInOrder turns false and another
        // setActive(true) does not restore it; the host has to deactivate first.
        if (r == kResultOk)
        {
            if (state)
                arrangementChanged = false;
            // The order hosts follow: initialised, set up, then activated from inactive.
            preparedInOrder = state && (preparedInOrder || (!active && componentInitialised && setupAccepted));
            // Assigned last, because the line above needs the old value to tell an activation from
            // inactive from a repeated one.
            active = state;
        }
    }

    // The flag set here appears in the trace of process() and makes tearDown() switch processing
    // off. It does not decide which outputs are checked.
    void setProcessing()
    {
        auto* processor = anyProcessor();
        if (processor == nullptr)
            return;
        const bool state = chance (60);
        const auto r = checked (std::string ("processor.setProcessing(") + (state ? "true" : "false") + ")",
                                [&] { return processor->setProcessing (state); });
        if (r == kResultOk)
            processing = state;
    }

    Vst::SpeakerArrangement anyArrangement()
    {
        using namespace Vst::SpeakerArr;
        if (chance (80))
            return pick<Vst::SpeakerArrangement> ({ kMono, kStereo });
        // Any 64 bits, as a damaged project might hold; left out, only the speakers of bits 0 to 62.
        auto bits = static_cast<Vst::SpeakerArrangement> (random());
        // Clears bit 63 and keeps the other 63 random bits.
        if (avoids ("unknown-speakers"))
            bits &= ~(Vst::SpeakerArrangement (1) << 63);
        // kStereo | kMono names three speakers at once, left, right and the mono one. The random
        // bits are one choice in six here, so about 3% of all arrangements.
        return pick<Vst::SpeakerArrangement> ({ kEmpty, k51, k71Cine, kStereoSurround, kStereo | kMono, bits });
    }

    // Proposes an arrangement, then reads back what the plug-in now has, because the channel
    // counts for process() must follow the plug-in and not the request.
    void busArrangements()
    {
        auto* processor = anyProcessor();
        if (processor == nullptr)
            return;

        // The arrays have two elements whatever the counts say, so passing a count of 2 stays
        // within bounds.
        const auto numIns = chance (85) ? 1 : pick ({ 0, 2 });
        const auto numOuts = chance (85) ? 1 : pick ({ 0, 2 });
        Vst::SpeakerArrangement ins[2]{}, outs[2]{};
        // Inputs and outputs mostly take this one arrangement, since unrelated random layouts
        // would seldom match each other.
        const auto shared = anyArrangement();
        for (auto& a : ins)
            a = chance (80) ? shared : anyArrangement();
        for (auto& a : outs)
            a = chance (80) ? shared : anyArrangement();

        std::ostringstream call;
        call << "processor.setBusArrangements(" << numIns << " in: " << std::hex << ins[0] << ", " << std::dec
             << numOuts << " out: " << std::hex << outs[0] << std::dec << ")" << (active ? " while active" : "");
        const auto r = checked (call.str(), [&] { return processor->setBusArrangements (ins, numIns, outs, numOuts); });
        // Accepted or not, the plug-in may have moved its buses; only setActive prepares them again.
        arrangementChanged = true;

        // A refused arrangement may still move the buses to the nearest layout the plug-in takes,
        // as VST 3 allows: the host reads back what it got either way.
        Vst::SpeakerArrangement nowIn{}, nowOut{};
        // Read back after a refusal too, since the answer to the call above does not tell what
        // layout the buses now have.
        const auto readIn = checked ("processor.getBusArrangement(in, 0)",
                                     [&] { return processor->getBusArrangement (Vst::kInput, 0, nowIn); });
        const auto readOut = checked ("processor.getBusArrangement(out, 0)",
                                      [&] { return processor->getBusArrangement (Vst::kOutput, 0, nowOut); });
        // Acceptance means the output bus has exactly the requested layout. The input is read back
        // but not compared with the request.
        if (r == kResultOk && numOuts == 1)
            expect (readOut == kResultOk && nowOut == outs[0],
                    "the output arrangement taken is not the one the host now reads back");
        // Both counts change together or not at all, so process() is not given one new and one old
        // count. getChannelCount counts the set speaker bits: kStereo gives 2 and k51 gives 6.
        if (readIn == kResultOk && readOut == kResultOk)
        {
            const auto newIn = Vst::SpeakerArr::getChannelCount (nowIn);
            const auto newOut = Vst::SpeakerArr::getChannelCount (nowOut);
            inChannels = newIn;
            outChannels = newOut;
        }
        // Accepting two buses on either side is a fault. Accepting zero buses is not judged here.
        if (r == kResultOk && (numIns > 1 || numOuts > 1))
            fail ("an arrangement for more buses than the plug-in has was accepted");
    }

    // Mostly switches the main audio buses; the odd types, directions and indices probe the range
    // checks.
    void busActivation()
    {
        auto* component = anyComponent();
        if (component == nullptr)
            return;
        const auto type = chance (90) ? Vst::kAudio : pick<int32> ({ Vst::kEvent, 5 });
        const auto dir = chance (95) ? pick<int32> ({ Vst::kInput, Vst::kOutput }) : 3;
        const auto index = chance (90) ? 0 : pick<int32> ({ -1, 1, 1000 });
        const bool state = chance (75);
        std::ostringstream call;
        call << "component.activateBus(type " << type << ", dir " << dir << ", index " << index << ", " << state << ")";
        const auto r = checked (call.str(), [&] { return component->activateBus (type, dir, index, state); });
        // The host keeps track of audio bus 0 alone. An accepted call for another index or type
        // changes nothing here, and direction 3 matches neither branch.
        if (r == kResultOk && type == Vst::kAudio && index == 0)
        {
            if (dir == Vst::kInput)
                inBusActive = state;
            else if (dir == Vst::kOutput)
                outBusActive = state;
        }
    }

    // Read-only questions with indices and types partly out of range. The component and the
    // processor are both needed, because the questions are spread over the two interfaces.
    void busQueries()
    {
        auto* component = anyComponent();
        auto* processor = anyProcessor();
        if (component == nullptr || processor == nullptr)
            return;

        const auto type = pick<int32> ({ Vst::kAudio, Vst::kEvent, -1, 9 });
        const auto dir = pick<int32> ({ Vst::kInput, Vst::kOutput, -1, 9 });
        const auto count = traced ("component.getBusCount(" + std::to_string (type) + ", " + std::to_string (dir) + ")",
                                   [&] { return component->getBusCount (type, dir); });
        // Applies to unknown types and directions too: the count may be zero there, but not
        // negative or absurdly large.
        expect (count >= 0 && count <= 16, "a bus count of " + std::to_string (count));

        Vst::BusInfo bus{};
        const auto index = pick<int32> ({ 0, 0, 1, -1, 1 << 30 });
        const auto r = checked ("component.getBusInfo(" + std::to_string (type) + ", " + std::to_string (dir) + ", "
                                    + std::to_string (index) + ")",
                                [&] { return component->getBusInfo (type, dir, index, bus); });
        // Checked against the count just read for the same type and direction. If that count was
        // 0, an accepted index is a fault whatever it is.
        if (r == kResultOk)
            expect (index >= 0 && index < count && bus.channelCount >= 0,
                    "getBusInfo answered for a bus that is not there");

        Vst::RoutingInfo in{}, out{};
        in.busIndex = pick<int32> ({ 0, 1, -1 });
        in.channel = pick<int32> ({ 0, 1, -1, 99 });
        checked ("component.getRoutingInfo", [&] { return component->getRoutingInfo (in, out); });

        Vst::SpeakerArrangement arrangement{};
        checked ("processor.getBusArrangement(" + std::to_string (dir) + ", " + std::to_string (index) + ")",
                 [&] { return processor->getBusArrangement (dir, index, arrangement); });
        checked ("processor.canProcessSampleSize(64)",
                 [&] { return processor->canProcessSampleSize (Vst::kSample64); });
        checked ("processor.canProcessSampleSize(7)", [&] { return processor->canProcessSampleSize (7); });
        // Latency and tail are numbers of samples, not result codes, so they are traced without
        // the code check.
        traced ("processor.getLatencySamples", [&] { return processor->getLatencySamples(); });
        traced ("processor.getTailSamples", [&] { return processor->getTailSamples(); });
        checked ("component.setIoMode",
                 [&] {
                     return component->setIoMode (
                         pick<int32> ({ Vst::kSimple, Vst::kAdvanced, Vst::kOfflineProcessing, 42 }));
                 });
    }

    //------------------------------------------------------------------------------
    struct Bus
    {
        // Both precisions are allocated and filled alike; the pointers decide which of them the
        // plug-in gets to see.
        std::vector<std::vector<float>> samples32;
        std::vector<std::vector<double>> samples64;
        // One address per channel, into the samples of the Bus that fillBus() filled. Copying a
        // Bus copies these addresses as they are, without turning them towards the samples of the
        // copy.
        std::vector<void*> pointers;
        // Makes the call pass a null pointer in place of the channel array while numChannels keeps
        // its value.
        bool nullArray = false;
        // Remembers that one pointer was set to null, for the trace and for the well-formed test
        // in process().
        bool anyNullChannel = false;
    };

    // Builds one bus: sentinel values everywhere, a signal over them on inputs, and now and then a
    // missing pointer.
    void fillBus (Bus& bus, int channels, int length, bool isInput, bool doublePrecision)
    {
        for (int c = 0; c < channels; ++c)
        {
            // Growing the outer vector moves the inner ones but not their heap storage, so the
            // addresses taken for earlier channels stay valid.
            bus.samples32.emplace_back (static_cast<size_t> (length), sentinel);
            bus.samples64.emplace_back (static_cast<size_t> (length), sentinel);
            if (isInput)
                for (int i = 0; i < length; ++i)
                {
                    // The amplitude of 0.9 keeps the input inside [-1, 1], which outputBound
                    // presumes. The shift of 17 samples makes channels differ (sample 0 of channel
                    // 1 equals sample 17 of channel 0), and the step number changes the phase from
                    // call to call.
                    const auto v = 0.9 * std::sin (0.01 * (i + 17 * c) + static_cast<double> (step));
                    bus.samples32.back()[static_cast<size_t> (i)] = static_cast<float> (v);
                    bus.samples64.back()[static_cast<size_t> (i)] = v;
                }
            bus.pointers.push_back (doublePrecision ? static_cast<void*> (bus.samples64.back().data())
                                                    : static_cast<void*> (bus.samples32.back().data()));
        }
        // Either the whole array or a single channel is missing, never both on one bus. A bus with
        // no channels can only lose its array.
        if (chance (3))
            bus.nullArray = true;
        else if (channels > 0 && chance (3))
        {
            bus.pointers[static_cast<size_t> (below (channels))] = nullptr;
            bus.anyNullChannel = true;
        }
    }

    // Builds a complete process call, sends it in whatever state the plug-in is in, and judges the
    // buffers afterwards if the call was accepted.
    void process()
    {
        auto* processor = anyProcessor();
        if (processor == nullptr)
            return;
        // When that class is avoided, the host waits for a setActive(true) after an arrangement
        // call before it processes again.
        if (avoids ("grow-without-reactivate") && arrangementChanged)
            return;

        // How many samples.
        const int maxBlock = setupAccepted ? lastSetup.maxSamplesPerBlock : 512;
        // Before the first accepted setup a maximum of 512 is assumed. With a maximum of 512 the
        // common list yields sizes up to 512, and the other list 0, 513 or 1024.
        int numSamples = 0;
        if (chance (80))
            numSamples = pick ({ 1, 2, 3, 16, 31, 64, 100, 128, 256, 441, 512, maxBlock, maxBlock, maxBlock / 2 });
        else
            numSamples = pick ({ 0, maxBlock + 1, 2 * maxBlock });
        // Needs an accepted setup, since without one there is no maximum to exceed.
        if (avoids ("over-max-block") && setupAccepted)
            numSamples = std::min (numSamples, lastSetup.maxSamplesPerBlock);
        // Caps the buffers at 65536 samples per channel to bound the memory. It also lifts
        // negative sizes to 0, which arise if a maximum block of -1 was accepted.
        numSamples = std::clamp (numSamples, 0, 1 << 16);
        // Has to follow the clamp, which would turn -1 back into 0.
        if (!avoids ("negative-samples") && chance (3))
            numSamples = -1;
        // At least one sample is allocated even for 0 or -1, so each channel has a real address to
        // pass.
        const auto length = std::max (numSamples, 1);

        // In which precision.
        const auto setupSize = setupAccepted ? lastSetup.symbolicSampleSize : Vst::kSample32;
        // Follows the last setup except in 5% of the calls, where the other precision is sent
        // without a new setup.
        const auto sampleSize = chance (95) || avoids ("sample-size-mismatch")
                                    ? setupSize
                                    : (setupSize == Vst::kSample32 ? Vst::kSample64 : Vst::kSample32);
        // Anything that is not 64-bit gets the float buffers, an unknown size from an accepted
        // setup included.
        const bool doublePrecision = sampleSize == Vst::kSample64;

        // Which buses, with how many channels.
        const auto numInputs = chance (90) ? 1 : pick ({ 0, 2 });
        const auto numOutputs = chance (90) ? 1 : pick ({ 0, 2 });
        // In place needs a bus on both sides, and it is used for the first bus of each.
        const bool inPlace = numInputs > 0 && numOutputs > 0 && chance (25);
        std::vector<Bus> ins (static_cast<size_t> (numInputs)), outs (static_cast<size_t> (numOutputs));
        // In 15% of the buses the channel count is 0 to 3, whatever was agreed in the arrangement.
        for (auto& bus : ins)
            fillBus (bus, chance (85) ? inChannels : below (4), length, true, doublePrecision);
        for (size_t b = 0; b < outs.size(); ++b)
        {
            if (inPlace && b == 0)
            {
                // Copying the bus takes over its pointers, which lead to the memory of the input
                // bus, so the plug-in reads and writes the same addresses. Null markings come
                // along as well.
                outs[0] = ins[0];
                for (size_t c = 0; c < outs[0].pointers.size(); ++c)
                    if (ins[0].pointers[c] != nullptr)
                        outs[0].pointers[c] = ins[0].pointers[c];
                continue;
            }
            fillBus (outs[b], chance (85) ? outChannels : below (4), length, false, doublePrecision);
        }
        // A deep copy of the samples, taken before the call, to compare the inputs with
        // afterwards.
        const auto inputsBefore = ins;

        std::vector<Vst::AudioBusBuffers> inBuffers (ins.size()), outBuffers (outs.size());
        // Translates buses into the SDK's structure. It stores addresses of the pointer arrays, so
        // it runs after both lists are complete, and these must not be resized before the call
        // returns.
        const auto wire = [&] (std::vector<Bus>& buses, std::vector<Vst::AudioBusBuffers>& buffers)
        {
            for (size_t b = 0; b < buses.size(); ++b)
            {
                // Stays at the bus's count even when the array is passed as null, which is the
                // mismatch the null cases are about.
                buffers[b].numChannels = static_cast<int32> (buses[b].pointers.size());
                auto** array = buses[b].nullArray ? nullptr : buses[b].pointers.data();
                // The two fields share storage in the SDK's structure, and symbolicSampleSize
                // tells the plug-in which one is meant.
                if (doublePrecision)
                    buffers[b].channelBuffers64 = reinterpret_cast<Vst::Sample64**> (array);
                else
                    buffers[b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (array);
            }
        };
        wire (ins, inBuffers);
        wire (outs, outBuffers);

        // Parameter changes, context.
        testhost::ParameterChanges changes, outputChanges;
        std::ostringstream changeText;
        const bool withChanges = chance (40);
        // One to four parameters with one to three points apiece. The same ID may be drawn twice,
        // and offsets are not sorted.
        if (withChanges)
            for (int q = 1 + below (4); q > 0; --q)
            {
                const auto id = anyParamId();
                for (int p = 1 + below (3); p > 0; --p)
                {
                    // The usual offset lies within the block. The other three are before it, one
                    // past its end (numSamples itself) and as far away as an int32 goes.
                    const auto offset = chance (85)
                                            ? below (std::max (numSamples, 1))
                                            : pick<int32> ({ -1, numSamples, std::numeric_limits<int32>::max() });
                    const auto value = id == knownIds[3] && chance (70) ? 0.0 : anyNormalisedValue();
                    changes.add (id, offset, value);
                    changeText << " " << id << "@" << offset << "=" << value;
                }
            }

        Vst::ProcessContext context{};
        const bool withContext = chance (30);
        if (withContext)
        {
            // The state bits say which fields of the context are valid, so random bits announce
            // arbitrary mixtures of valid and invalid fields.
            context.state = static_cast<uint32> (random());
            // As the flags are random, a zero, negative or non-finite value below may well be
            // announced as valid.
            context.sampleRate = pick ({ 48000.0, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() });
            context.tempo = pick ({ 120.0, 0.0, -5.0, 1.0e12, std::numeric_limits<double>::infinity() });
            context.projectTimeSamples = static_cast<int64> (random());
            context.timeSigNumerator = pick<int32> ({ 4, 0, -3 });
            context.timeSigDenominator = pick<int32> ({ 4, 0, -8 });
        }

        Vst::ProcessData data{};
        data.processMode = setupAccepted ? lastSetup.processMode : Vst::kRealtime;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = numSamples;
        data.numInputs = numInputs;
        data.numOutputs = numOutputs;
        // A side without buses gets a null pointer to go with its count of 0.
        data.inputs = inBuffers.empty() ? nullptr : inBuffers.data();
        data.outputs = outBuffers.empty() ? nullptr : outBuffers.data();
        data.inputParameterChanges = withChanges ? &changes : nullptr;
        data.outputParameterChanges = chance (20) ? &outputChanges : nullptr;
        data.processContext = withContext ? &context : nullptr;

        // The description holds sizes, changes and the host's view of the state, so a crash can be
        // understood from the last trace line alone.
        std::ostringstream call;
        call << "processor.process(" << numSamples << " samples, " << (doublePrecision ? 64 : 32) << "-bit, ins";
        for (const auto& bus : ins)
            call << " " << bus.pointers.size()
                 << (bus.nullArray        ? "(null)"
                     : bus.anyNullChannel ? "(a null channel)"
                                          : "");
        call << ", outs";
        for (const auto& bus : outs)
            call << " " << bus.pointers.size()
                 << (bus.nullArray        ? "(null)"
                     : bus.anyNullChannel ? "(a null channel)"
                                          : "");
        call << (inPlace ? ", in place" : "") << ", " << (withChanges ? changes.getParameterCount() : 0) << " changes"
             << changeText.str() << (withContext ? ", context" : "") << "; " << (active ? "active" : "inactive") << ", "
             << (processing ? "processing" : "not processing") << ", arrangement " << inChannels << "/" << outChannels
             << (arrangementChanged ? " changed" : "") << ", buses " << inBusActive << outBusActive << ")";
        const auto r = checked (call.str(), [&] { return processor->process (data); });

        // A count of -1 has to be refused. After that there is nothing to compare, as no sample
        // was asked for.
        if (numSamples < 0)
            expect (r != kResultOk, "process accepted a negative number of samples");
        if (r != kResultOk || numSamples <= 0)
            return;

        // The host's inputs are the host's: nothing may write into them.
        if (!inPlace)
            for (size_t b = 0; b < ins.size(); ++b)
                expect (ins[b].samples32 == inputsBefore[b].samples32 && ins[b].samples64 == inputsBefore[b].samples64,
                        "process wrote into the host's input buffers");

        // Every output sample the host handed over is computed or silent: never left as it was.
        const bool wellFormed = componentInitialised && active && preparedInOrder && !arrangementChanged
                                && setupAccepted && lastSetup.processMode <= Vst::kOffline && lastSetup.sampleRate > 0.0
                                && std::isfinite (lastSetup.sampleRate) && inBusActive && outBusActive && numInputs == 1
                                && numOutputs == 1 && sampleSize == lastSetup.symbolicSampleSize
                                && numSamples <= lastSetup.maxSamplesPerBlock
                                && static_cast<int> (outs[0].pointers.size()) == outChannels
                                && static_cast<int> (ins[0].pointers.size()) == inChannels && !ins[0].nullArray
                                && !ins[0].anyNullChannel && !outs[0].nullArray && !outs[0].anyNullChannel;
        // With "stale-output" avoided, the checks below apply only when the host did everything
        // properly: initialised, set up, activated in order, buses on, and counts and precision as
        // agreed. Otherwise an accepted call is held to them in whatever state it was made.
        if (avoids ("stale-output") && !wellFormed)
            return;
        for (size_t b = 0; b < outs.size(); ++b)
        {
            // With no array, the plug-in was given no address to write to, so the sentinels are
            // still there and prove nothing. The same goes for a null channel below.
            if (outs[b].nullArray)
                continue;
            for (size_t c = 0; c < outs[b].pointers.size(); ++c)
            {
                if (outs[b].pointers[c] == nullptr)
                    continue;
                for (int i = 0; i < numSamples; ++i)
                {
                    const double v = doublePrecision ? outs[b].samples64[c][static_cast<size_t> (i)]
                                                     : outs[b].samples32[c][static_cast<size_t> (i)];
                    // isfinite comes first because a NaN compares false with the bound and would
                    // pass that test alone.
                    if (!std::isfinite (v) || std::abs (v) > outputBound)
                        fail ("output bus " + std::to_string (b) + ", channel " + std::to_string (c) + ", sample "
                              + std::to_string (i) + " is " + std::to_string (v)
                              + (v == sentinel ? " (left as the host's buffer had it)" : ""));
                }
            }
        }
    }

    //------------------------------------------------------------------------------
    // State

    /** A stored block as text, bytes outside printable ASCII in hex. */
    static std::string printable (const Bytes& bytes)
    {
        // Makes stored blocks readable in a fault message: the byte 0x41 appears as A and 0x0a as
        // \x0a. A backslash in the data is not escaped.
        std::string text;
        for (const auto b : bytes)
        {
            if (b >= 0x20 && b < 0x7F)
                text += static_cast<char> (b);
            else
            {
                // The escape takes four characters and a terminating zero, so eight are enough.
                char hex[8];
                std::snprintf (hex, sizeof (hex), "\\x%02x", b);
                text += hex;
            }
        }
        return "\"" + text + "\"";
    }

    /** The component's current block, through a plain stream and the component itself. */
    std::optional<Bytes> snapshot()
    {
        // Gives nothing when there is no component or when it refuses to save. Uses the first
        // handle directly instead of anyComponent(), so taking a snapshot draws no random number.
        if (componentHandles.empty())
            return std::nullopt;
        Ref<FuzzStream> stream (new FuzzStream());
        if (componentHandles[0]->getState (stream.get()) != kResultOk)
            return std::nullopt;
        return stream->data();
    }

    // Picks how the stream misbehaves, at most one kind at a time apart from the size pair. Rolls
    // below 45 and, with nothing avoided, from 92 up give a plain stream.
    StreamBehaviour anyStreamBehaviour()
    {
        StreamBehaviour b;
        const auto roll = below (100);
        if (roll < 45)
            return b;
        // An avoided kind passes its share on to the next branch that fits: with "short-read"
        // avoided, a roll of 50 makes a stream without seek instead.
        if (roll < 55 && !avoids ("short-read"))
            b.maxBytesPerRead = pick ({ 1, 64 });
        else if (roll < 65 && !avoids ("no-seek"))
            b.canSeek = false;
        else if (roll < 75)
            b.sizeable = true;
        else if (roll < 85 && !avoids ("lying-size"))
        {
            b.sizeable = true;
            b.reportedSizeDelta = pick<int64> ({ -1, -64, -100000, 1, 4096 });
        }
        else if (roll < 92)
            b.failReads = true;
        return b;
    }

    // Saves the component's state and, if that succeeded on a willing stream, checks the block and
    // keeps it for later loads.
    void getState()
    {
        auto* component = anyComponent();
        if (component == nullptr)
            return;

        if (chance (10))
        {
            checked ("component.getState(null)", [&] { return component->getState (nullptr); });
            return;
        }
        StreamBehaviour behaviour;
        // One stream in ten refuses writes. The plug-in has to survive that, but its answer is not
        // judged beyond being a result code.
        behaviour.failWrites = chance (10);
        Ref<FuzzStream> stream (new FuzzStream ({}, behaviour));
        const auto r = checked (std::string ("component.getState(")
                                    + (behaviour.failWrites ? "stream refusing writes" : "stream") + ")",
                                [&] { return component->getState (stream.get()); });
        if (r == kResultOk && !behaviour.failWrites)
        {
            // Success has to mean that something was stored, because the block is loaded again
            // later as a good one.
            expect (!stream->data().empty(), "getState answered kResultOk and wrote nothing");
            expect (!holdsNonFiniteValue (stream->data()), "a stored block holds a non-finite value");
            if (!avoids ("incomplete-save"))
                expect (!lacksAParameterValue (stream->data()),
                        "a stored block leaves out a control's value: " + printable (stream->data()));
            // Joins the pool that setState(), controllerState() and unitInfo() draw from.
            saved.push_back (stream->data());
        }
    }

    void setState()
    {
        auto* component = anyComponent();
        if (component == nullptr || componentHandles.empty())
            return;

        // Needed for the refusal checks: a load that is refused must leave the state byte for byte
        // as it is here.
        const auto before = snapshot();
        // Without an earlier save the present state becomes the first stored block, so that the
        // branches below have something to load or to damage.
        if (before && saved.empty())
            saved.push_back (*before);

        NamedBlock block;
        // Set when the block, once accepted, must come back unchanged from the next save.
        bool good = false;
        // Shares: 50% a stored block, 30% a damaged copy, 8% a hostile trailer, 6% an empty block
        // and 6% null. If nothing is stored, or if trailers are avoided, their shares go to the
        // empty block.
        const auto roll = below (100);
        if (roll < 50 && !saved.empty())
        {
            block = { "a stored block", saved[static_cast<size_t> (below (static_cast<int> (saved.size())))] };
            // A block that does not hold every control's value cannot come back the same.
            good = !avoids ("incomplete-save") || !lacksAParameterValue (block.bytes);
        }
        else if (roll < 80 && !saved.empty())
            block = damagedCopy (saved[static_cast<size_t> (below (static_cast<int> (saved.size())))], random);
        else if (roll < 88 && !saved.empty() && !avoids ("trailer-bomb"))
            block = hostileTrailer (saved.back(), random);
        else if (roll < 94)
            block = { "empty", {} };
        else
        {
            checked ("component.setState(null)", [&] { return component->setState (nullptr); });
            // Two missing snapshots also compare equal, so a component that cannot save at all
            // passes.
            expect (snapshot() == before, "setState(null) changed the state");
            return;
        }

        const auto behaviour = anyStreamBehaviour();
        Ref<FuzzStream> stream (new FuzzStream (block.bytes, behaviour));
        const auto r = checked ("component.setState(" + block.name + ", " + std::to_string (block.bytes.size())
                                    + " bytes, " + behaviour.describe() + ")",
                                [&] { return component->setState (stream.get()); });

        // Taken through a fresh plain stream, so the odd behaviour of the loading stream cannot
        // affect the comparison.
        const auto after = snapshot();
        expect (!after || !holdsNonFiniteValue (*after), "the state holds a non-finite value after setState");
        // Three cases are judged. A good block over a stream that delivers it must be accepted and
        // restored; a refusal must change nothing; a good block accepted over a faulty stream must
        // still be restored in full. An accepted damaged or empty block is held only to finite
        // values.
        if (good && behaviour.deliversEverything())
        {
            expect (r == kResultOk, "a stored block over a stream that delivers all of it was refused");
            // An empty snapshot is unequal to the block, so a plug-in that can no longer save
            // after loading is a fault as well.
            expect (after == block.bytes, "setState answered kResultOk but the block was not restored: it gave "
                                              + printable (block.bytes) + ", the plug-in now saves "
                                              + (after ? printable (*after) : std::string ("nothing")));
        }
        else if (r != kResultOk)
            expect (after == before, "setState refused the block but the state changed");
        else if (good)
            expect (after == block.bytes, "setState answered kResultOk but the block was not restored: it gave "
                                              + printable (block.bytes) + ", the plug-in now saves "
                                              + (after ? printable (*after) : std::string ("nothing")));
    }

    // Sends the controller one of its three state calls, with a stored, damaged or empty block
    // behind the stream.
    void controllerState()
    {
        auto* controller = anyController();
        if (controller == nullptr)
            return;
        const auto which = below (3);
        Bytes bytes;
        // When blocks are stored, 49% of the calls use the latest one, 21% a damaged copy and 30%
        // no bytes at all.
        if (!saved.empty() && chance (70))
            bytes = chance (70) ? saved.back() : damagedCopy (saved.back(), random).bytes;
        const auto behaviour = anyStreamBehaviour();
        Ref<FuzzStream> stream (new FuzzStream (bytes, behaviour));
        const auto desc = "(" + std::to_string (bytes.size()) + " bytes, " + behaviour.describe() + ")";
        if (which == 0)
            checked ("controller.setComponentState" + desc,
                     [&] { return controller->setComponentState (chance (5) ? nullptr : stream.get()); });
        else if (which == 1)
            checked ("controller.setState" + desc,
                     [&] { return controller->setState (chance (5) ? nullptr : stream.get()); });
        else
            checked ("controller.getState", [&] { return controller->getState (chance (5) ? nullptr : stream.get()); });

        // The values shown must be in range after this call whether it was accepted or refused, so
        // a half-read block cannot leave a bad value behind.
        if (which == 0)
            for (const auto id : knownIds)
                checkParameterValue (*controller, id);
    }

    //------------------------------------------------------------------------------
    // Parameters

    void checkParameterValue (Vst::IEditController& controller, Vst::ParamID id)
    {
        const auto value = controller.getParamNormalized (id);
        // NaN is neither below 0 nor above 1, so the range test alone would let it through.
        if (!std::isfinite (value) || value < 0.0 || value > 1.0)
            fail ("parameter " + std::to_string (id) + " shows the normalised value " + std::to_string (value));
    }

    void parameterInfo()
    {
        auto* controller = anyController();
        if (controller == nullptr)
            return;
        const auto count = traced ("controller.getParameterCount", [&] { return controller->getParameterCount(); });
        // Four parameters are demanded only of a controller that is initialised, was never
        // terminated and is connected. In other states it may list fewer or none.
        if (controllerInitialised && !controllerTerminated && connected)
            expect (count == 4, "the controller lists " + std::to_string (count) + " parameters");

        auto index = below (std::max (count, 1));
        // With an empty list even index 0 lies outside, so there is no call to make while that
        // class is avoided.
        if (avoids ("param-index") && count <= 0)
            return;
        // With four parameters, 4 is the first index past the end.
        if (!avoids ("param-index") && chance (40))
            index = pick<int32> (
                { -1, 4, 5, 1000000, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max() });
        Vst::ParameterInfo info{};
        const auto r = checked ("controller.getParameterInfo(" + std::to_string (index) + ")",
                                [&] { return controller->getParameterInfo (index, info); });
        if (index < 0 || index >= count)
            expect (r != kResultOk, "getParameterInfo answered for an index outside the list");
        else if (r == kResultOk)
            expect (isKnownId (info.id), "getParameterInfo named the unknown ID " + std::to_string (info.id));
    }

    void parameterText()
    {
        auto* controller = anyController();
        if (controller == nullptr)
            return;
        const auto id = anyParamId();

        Vst::String128 text;
        // The buffer starts without a zero, so one found after the call was written by the
        // plug-in.
        std::fill (std::begin (text), std::end (text), static_cast<Vst::TChar> (0x2222));
        const auto value = anyNormalisedValue();
        const auto r =
            checked ("controller.getParamStringByValue(" + std::to_string (id) + ", " + std::to_string (value) + ")",
                     [&] { return controller->getParamStringByValue (id, value, text); });
        if (r == kResultOk)
            expect (std::find (std::begin (text), std::end (text), 0) != std::end (text),
                    "getParamStringByValue wrote a text without its terminating zero");

        // Numbers with and without unit, an empty text, plain letters, a decimal comma, padding,
        // and 127 nines, the longest text that fits a String128 with its terminator.
        std::vector<std::string> texts{ "0.5", "12 dB", "12.00", "-5",   "100",
                                        "",    "abc",   "1,5",   "  3 ", std::string (127, '9') };
        // 1e400 looks like an ordinary number but exceeds the range of a double, so a parser may
        // turn it into infinity.
        if (!avoids ("nonfinite-param"))
            texts.insert (texts.end(), { "nan", "inf", "-inf", "1e400", "NaN" });
        const auto& chosen = texts[static_cast<size_t> (below (static_cast<int> (texts.size())))];
        // The characters are ASCII, so widening them one by one gives valid UTF-16.
        std::vector<Vst::TChar> wide (chosen.begin(), chosen.end());
        wide.push_back (0);
        // Starts outside the allowed range: an answer of kResultOk without a value written leaves
        // -123 and fails the check below.
        Vst::ParamValue parsed = -123.0;
        const auto r2 =
            checked ("controller.getParamValueByString(" + std::to_string (id) + ", \"" + chosen.substr (0, 16) + "\")",
                     [&] { return controller->getParamValueByString (id, wide.data(), parsed); });
        if (r2 == kResultOk)
            expect (std::isfinite (parsed) && parsed >= 0.0 && parsed <= 1.0,
                    "getParamValueByString(\"" + chosen.substr (0, 16) + "\") answered kResultOk with "
                        + std::to_string (parsed));
    }

    // Sets or converts one value, then looks at all known parameters, since a bad value for one ID
    // must not show up in another.
    void parameterValues()
    {
        auto* controller = anyController();
        if (controller == nullptr)
            return;
        const auto id = anyParamId();
        const auto value = anyNormalisedValue();
        switch (below (3))
        {
            case 0:
                checked ("controller.setParamNormalized(" + std::to_string (id) + ", " + std::to_string (value) + ")",
                         [&] { return controller->setParamNormalized (id, value); });
                break;
            case 1:
                // The two conversions return a double and not a result code, so they are traced
                // but not checked.
                traced ("controller.normalizedParamToPlain(" + std::to_string (id) + ", " + std::to_string (value)
                            + ")",
                        [&] { return controller->normalizedParamToPlain (id, value); });
                break;
            default:
                // The factor 40 turns the normalised draw into something like a plain value: 0.5
                // becomes 20.
                traced ("controller.plainParamToNormalized(" + std::to_string (id) + ", "
                            + std::to_string (value * 40.0) + ")",
                        [&] { return controller->plainParamToNormalized (id, value * 40.0); });
                break;
        }
        // checkParameterValue() writes no trace of its own unless it fails, so this line marks
        // where the reads begin in case one of them crashes.
        say ("controller.getParamNormalized(all)");
        for (const auto known : knownIds)
            checkParameterValue (*controller, known);
    }

    //------------------------------------------------------------------------------
    // Units, messages, interfaces

    void unitInfo()
    {
        // Asks the controller first. The component is tried as a fallback, which counts as
        // reaching an interface through another object and is left out while "identity" is
        // avoided.
        auto units = query<Vst::IUnitInfo> (anyController());
        if (!units && !avoids ("identity"))
            units = query<Vst::IUnitInfo> (anyComponent());
        if (!units)
            return;

        const auto index = pick<int32> ({ 0, 1, -1, 1 << 30 });
        const auto list = pick<int32> ({ 0, 1, -1, Vst::kNoProgramListId, 0x7FFFFFFF });
        Vst::String128 name;
        // Filled with a non-zero unit so that a missing terminator shows, as in parameterText().
        std::fill (std::begin (name), std::end (name), static_cast<Vst::TChar> (0x2222));
        traced ("units.getUnitCount", [&] { return units->getUnitCount(); });
        traced ("units.getProgramListCount", [&] { return units->getProgramListCount(); });
        Vst::UnitInfo unit{};
        checked ("units.getUnitInfo(" + std::to_string (index) + ")", [&] { return units->getUnitInfo (index, unit); });
        Vst::ProgramListInfo programList{};
        checked ("units.getProgramListInfo(" + std::to_string (index) + ")",
                 [&] { return units->getProgramListInfo (index, programList); });
        if (checked ("units.getProgramName(" + std::to_string (list) + ", " + std::to_string (index) + ")",
                     [&] { return units->getProgramName (list, index, name); })
            == kResultOk)
            expect (std::find (std::begin (name), std::end (name), 0) != std::end (name),
                    "a program name without its terminating zero");
        checked ("units.getProgramInfo", [&] { return units->getProgramInfo (list, index, "name", name); });
        checked ("units.hasProgramPitchNames", [&] { return units->hasProgramPitchNames (list, index); });
        checked ("units.getProgramPitchName", [&] { return units->getProgramPitchName (list, index, 60, name); });
        traced ("units.getSelectedUnit", [&] { return units->getSelectedUnit(); });
        checked ("units.selectUnit(" + std::to_string (list) + ")", [&] { return units->selectUnit (list); });
        Vst::UnitID unitId = -99;
        checked ("units.getUnitByBus",
                 [&] {
                     return units->getUnitByBus (pick<int32> ({ Vst::kAudio, 7 }), pick<int32> ({ 0, 1, 5 }), index,
                                                 index, unitId);
                 });
        // Without a stored block the stream holds 17 bytes of value 3, so the call has some data
        // behind it in either case.
        Ref<FuzzStream> stream (new FuzzStream (saved.empty() ? Bytes (17, 3) : saved.back()));
        checked ("units.setUnitProgramData",
                 [&] { return units->setUnitProgramData (list, index, chance (10) ? nullptr : stream.get()); });
    }

    // Sends a message straight to a connection point, with or without an earlier connect().
    void notify()
    {
        const bool toComponent = chance (50);
        // Both sides are cast to FUnknown because a conditional expression needs one common type.
        auto point = query<Vst::IConnectionPoint> (toComponent ? static_cast<FUnknown*> (anyComponent())
                                                               : static_cast<FUnknown*> (anyController()));
        if (!point)
            return;

        if (chance (10))
        {
            checked (std::string (toComponent ? "component" : "controller") + ".notify(null)",
                     [&] { return point->notify (nullptr); });
            return;
        }
        Ref<HostMessage> message (new HostMessage());
        std::string what;
        // The message ID and an integer attribute both carry the special name, with values that
        // are not addresses the host obtained from the plug-in.
        if (!avoids ("forged-notify") && chance (50))
        {
            message->setMessageID ("JuceVST3EditController");
            const auto forged = pick<int64> ({ 1, 0x1234, -1, static_cast<int64> (random()) });
            message->getAttributes()->setInt ("JuceVST3EditController", forged);
            what = "JuceVST3EditController = " + std::to_string (forged);
        }
        else
        {
            // The special message ID can also occur here, but then without the integer attribute,
            // so a receiver that relies on the attribute must cope with its absence.
            message->setMessageID (pick<const char*> ({ "", "Hello", "JuceVST3EditController" }));
            message->getAttributes()->setFloat ("value", unit());
            what = std::string ("id \"") + message->getMessageID() + "\"";
        }
        checked (std::string (toComponent ? "component" : "controller") + ".notify(" + what + ")"
                     + (connected ? "" : " unconnected"),
                 [&] { return point->notify (message.get()); });
    }

    // Asks a random object for a random interface and keeps what it gets. The kept interfaces
    // become starting points themselves, so chains of queries grow during a sequence.
    void queryInterfaces()
    {
        struct Origin
        {
            FUnknown* object;
            Owner owner;
            std::string name;
        };
        std::vector<Origin> origins;
        if (auto* c = anyComponent())
            origins.push_back ({ c, Owner::component, "component" });
        if (auto* p = anyProcessor())
            origins.push_back ({ p, Owner::component, "processor" });
        if (auto* e = anyController())
            origins.push_back ({ e, Owner::controller, "controller" });
        // Left out while "identity" is avoided, which limits the queries to the original handles.
        if (!avoids ("identity"))
            for (auto& h : held)
                origins.push_back ({ h.object.get(), h.owner, h.what });
        if (origins.empty())
            return;

        const auto& origin = origins[static_cast<size_t> (below (static_cast<int> (origins.size())))];
        const auto& iid = queriedIids()[static_cast<size_t> (below (static_cast<int> (queriedIids().size())))];
        // Starts as a non-null value that is not a real object, so a refusal that does not clear
        // the pointer is noticed.
        auto* result = reinterpret_cast<FUnknown*> (std::uintptr_t{ 0x1 });
        const auto r =
            checked (origin.name + ".queryInterface(" + iid.name + ")",
                     [&] { return origin.object->queryInterface (*iid.iid, reinterpret_cast<void**> (&result)); });
        if (r != kResultOk)
        {
            expect (result == nullptr, "a refused queryInterface left the host's pointer set");
            return;
        }
        expect (result != nullptr, "queryInterface answered kResultOk with no object");
        Ref<FUnknown> object (result);

        // The result must belong to the object the query started from, so the expected identity
        // follows the owner of the origin and not the interface asked for.
        const auto* identity = origin.owner == Owner::component ? componentIdentity : controllerIdentity;
        if (!avoids ("identity"))
            expect (identityOf (object.get()) == identity,
                    origin.name + "'s " + iid.name + " is another object (its FUnknown differs)");

        const auto via = origin.name + "." + iid.name;
        if (!avoids ("identity") && origin.owner == Owner::component)
        {
            // An address comparison, which works because the table points at the same static iids.
            if (iid.iid == &Vst::IComponent::iid.toTUID())
                componentHandles.emplace_back (query<Vst::IComponent> (object.get()));
            else if (iid.iid == &Vst::IAudioProcessor::iid.toTUID())
                processorHandles.emplace_back (query<Vst::IAudioProcessor> (object.get()));
        }
        if (!avoids ("identity") && origin.owner == Owner::controller && iid.iid == &Vst::IEditController::iid.toTUID())
            controllerHandles.emplace_back (query<Vst::IEditController> (object.get()));

        // Kept until releaseHeld() picks it or tearDown() clears the list, so it can outlive calls
        // such as terminate.
        held.push_back ({ object, origin.owner, via });
    }

    void releaseHeld()
    {
        if (held.empty())
            return;
        const auto at = static_cast<size_t> (below (static_cast<int> (held.size())));
        // Written before the erase, because dropping the last reference may run the plug-in's
        // destructor.
        say ("release " + held[at].what);
        held.erase (held.begin() + static_cast<std::ptrdiff_t> (at));
    }

    //------------------------------------------------------------------------------
    // Views

    /** The editor's fixed 800 x 400, in the pixels of the content scale the host last set. */
    ViewRect fixedSize (IPlugView* view) const
    {
        // A scale of 1.5 gives 1200 x 600. Without an entry the scale is 1.
        const auto found = viewScales.find (view);
        const auto scale = found == viewScales.end() ? 1.0f : found->second;
        return ViewRect (0, 0, static_cast<int32> (std::lround (800.0f * scale)),
                         static_cast<int32> (std::lround (400.0f * scale)));
    }

    /** A view not yet attached may keep its scale factor for when it is: either size is fixed. */
    bool isFixedSize (IPlugView* view, const ViewRect& rect) const
    {
        // Allows one pixel either way, because host and plug-in may round a scaled size
        // differently.
        const auto matches = [&rect] (const ViewRect& expected)
        {
            return std::abs (rect.getWidth() - expected.getWidth()) <= 1
                   && std::abs (rect.getHeight() - expected.getHeight()) <= 1;
        };
        return matches (fixedSize (view)) || matches (ViewRect (0, 0, 800, 400));
    }
    // Asks mostly for the editor and otherwise for a null, empty or unknown name. A null answer is
    // accepted for any name.
    void createView()
    {
        auto* controller = anyController();
        if (controller == nullptr)
            return;
        const auto* name = chance (85) ? Vst::ViewType::kEditor : pick<const char*> ({ nullptr, "", "bogus" });
        auto* view = traced (std::string ("controller.createView(") + (name == nullptr ? "null" : name) + ")",
                             [&] { return controller->createView (name); });
        if (view != nullptr)
        {
            // A new view may take a released one's address: it starts with no frame, at scale 1.
            framedViews.erase (view);
            viewScales.erase (view);
            views.emplace_back (view);
        }
    }

    void viewCalls()
    {
        if (views.empty())
            return;
        // A reference into the list, valid because no case below adds or removes views.
        auto& view = views[static_cast<size_t> (below (static_cast<int> (views.size())))];
        ViewRect rect{};
        // Makes one kind of call on the chosen view. Answers are compared with the fixed size
        // where a size is involved.
        switch (below (9))
        {
            case 0:
                checked ("view.isPlatformTypeSupported",
                         [&]
                         {
                             return view->isPlatformTypeSupported (
                                 pick<FIDString> ({ kPlatformTypeX11EmbedWindowID, kPlatformTypeHWND,
                                                    kPlatformTypeNSView, "bogus", nullptr }));
                         });
                break;
            case 1:
                if (checked ("view.getSize", [&] { return view->getSize (&rect); }) == kResultOk)
                    expect (isFixedSize (view.get(), rect), "the view says it is " + std::to_string (rect.getWidth())
                                                                + " x " + std::to_string (rect.getHeight()));
                break;
            case 2:
            {
                // The expected size is the default; with "view-size" allowed, 60% of the calls
                // replace it with a wrong one. ViewRect (10, 10, -5, -5) has a negative width and
                // height of -15.
                rect = fixedSize (view.get());
                if (!avoids ("view-size") && chance (60))
                    rect = pick ({ ViewRect (0, 0, 1600, 800), ViewRect (0, 0, 0, 0), ViewRect (10, 10, -5, -5),
                                   ViewRect (0, 0, 1 << 30, 1 << 30) });
                const auto r = checked ("view.onSize(" + std::to_string (rect.getWidth()) + " x "
                                            + std::to_string (rect.getHeight()) + ")",
                                        [&] { return view->onSize (&rect); });
                if (r == kResultOk)
                    expect (isFixedSize (view.get(), rect), "the fixed view took another size");
                break;
            }
            case 3:
                // kResultOk would mean yes here, so the fixed view has to answer with some other
                // code.
                expect (checked ("view.canResize", [&] { return view->canResize(); }) != kResultOk,
                        "the fixed view says it can resize");
                break;
            case 4:
            {
                rect = pick ({ ViewRect (0, 0, 800, 400), ViewRect (0, 0, 1600, 800), ViewRect (0, 0, 1, 1) });
                // The view may correct the rectangle in place, so the test looks at it after the
                // call: an accepted 1 x 1 must have become the fixed size.
                if (checked ("view.checkSizeConstraint", [&] { return view->checkSizeConstraint (&rect); })
                    == kResultOk)
                    expect (isFixedSize (view.get(), rect), "the size constraint allows another size");
                break;
            }
            case 5:
                checked ("view.onFocus", [&] { return view->onFocus (chance (50)); });
                checked ("view.onWheel",
                         [&] {
                             return view->onWheel (pick ({ 1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() }));
                         });
                checked ("view.onKeyDown",
                         [&] {
                             return view->onKeyDown (static_cast<char16> (below (0x10000)),
                                                     static_cast<int16> (below (300)), 0);
                         });
                checked ("view.onKeyUp",
                         [&] {
                             return view->onKeyUp (static_cast<char16> (below (0x10000)),
                                                   static_cast<int16> (below (300)), 0);
                         });
                break;
            case 6:
            {
                if (chance (50))
                {
                    Ref<HostFrame> frame (new HostFrame());
                    // Recorded only when the view took the frame, since the scale case below uses
                    // the set to tell framed views apart.
                    if (checked ("view.setFrame(frame)", [&] { return view->setFrame (frame.get()); }) == kResultOk)
                        framedViews.insert (view.get());
                }
                else if (checked ("view.setFrame(null)", [&] { return view->setFrame (nullptr); }) == kResultOk)
                    framedViews.erase (view.get());
                break;
            }
            case 7:
            {
                auto scale = query<IPlugViewContentScaleSupport> (view.get());
                // While "view-unattached" is avoided, a view that has a frame gets no scale
                // change.
                if (!scale || (avoids ("view-unattached") && framedViews.count (view.get()) != 0))
                    break;
                auto factor = pick ({ 1.0f, 1.5f, 2.0f });
                if (!avoids ("view-size") && chance (40))
                    factor = pick ({ 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity() });
                // Unusable factors are not stored even if the view accepts them, because
                // fixedSize() multiplies by the stored factor and rounds the result to an integer.
                if (checked ("view.setContentScaleFactor(" + std::to_string (factor) + ")",
                             [&] { return scale->setContentScaleFactor (factor); })
                        == kResultOk
                    && std::isfinite (factor) && factor > 0.0f)
                    viewScales[view.get()] = factor;
                break;
            }
            default:
                // A window id that is no window is tried only with a display. In the other
                // branches attached gets a null parent, or removed is called on its own.
                if (options.withDisplay && !avoids ("view-attach") && chance (30))
                    checked (
                        "view.attached(0x1234, X11)", [&]
                        { return view->attached (reinterpret_cast<void*> (0x1234), kPlatformTypeX11EmbedWindowID); });
                else if (chance (50))
                    checked ("view.attached(null, X11)",
                             [&] { return view->attached (nullptr, kPlatformTypeX11EmbedWindowID); });
                else if (!avoids ("view-unattached"))
                    checked ("view.removed (never attached)", [&] { return view->removed(); });
                break;
        }
    }

    // The address stays behind in framedViews and viewScales. There it serves as a key and is not
    // dereferenced, and createView() erases it if a new view gets the same address.
    void releaseView()
    {
        if (views.empty())
            return;
        say ("release a view");
        views.erase (views.begin() + below (static_cast<int> (views.size())));
    }

    //------------------------------------------------------------------------------
    // Factory, lifecycle

    void factoryCalls()
    {
        if (!factory)
            return;
        const auto index = pick<int32> ({ 0, 1, 2, 3, -1, 1000 });
        PFactoryInfo info{};
        checked ("factory.getFactoryInfo", [&] { return factory->getFactoryInfo (&info); });
        const auto count = factory->countClasses();
        PClassInfo classInfo{};
        const auto r = checked ("factory.getClassInfo(" + std::to_string (index) + ")",
                                [&] { return factory->getClassInfo (index, &classInfo); });
        // An index outside the list must be refused by getClassInfo. The answers of the two
        // extended variants below are checked only for being result codes.
        if (index < 0 || index >= count)
            expect (r != kResultOk, "getClassInfo answered for a class that is not there");
        // The newer factory interfaces are optional, so a refusal of the query is no fault.
        if (auto factory2 = query<IPluginFactory2> (factory.get()))
        {
            PClassInfo2 info2{};
            checked ("factory.getClassInfo2(" + std::to_string (index) + ")",
                     [&] { return factory2->getClassInfo2 (index, &info2); });
        }
        if (auto factory3 = query<IPluginFactory3> (factory.get()))
        {
            PClassInfoW infoW{};
            checked ("factory.getClassInfoUnicode(" + std::to_string (index) + ")",
                     [&] { return factory3->getClassInfoUnicode (index, &infoW); });
        }

        switch (below (4))
        {
            case 0:
            {
                // Non-null at first, so that the check below also proves that the factory cleared
                // it.
                void* raw = reinterpret_cast<void*> (std::uintptr_t{ 0x1 });
                const TUID bogus = INLINE_UID (1, 2, 3, 4);
                const auto created = checked ("factory.createInstance(bogus class)", [&]
                                              { return factory->createInstance (bogus, Vst::IComponent::iid, &raw); });
                expect (created != kResultOk && raw == nullptr,
                        "the factory made an object of a class it does not list");
                break;
            }
            case 1:
            {
                void* raw = nullptr;
                const auto created =
                    checked ("factory.createInstance(component, IEditController)",
                             [&] { return factory->createInstance (componentClass, Vst::IEditController::iid, &raw); });
                // Either answer is allowed. If an object was made, nothing else holds it, so its
                // reference is given back here.
                if (created == kResultOk && raw != nullptr)
                    static_cast<FUnknown*> (raw)->release();
                break;
            }
            case 2:
            {
                void* raw = nullptr;
                if (checked ("factory.createInstance(compatibility)",
                             [&] {
                                 return factory->createInstance (compatibilityClass,
                                                                 testhost::IPluginCompatibility::iid, &raw);
                             })
                        == kResultOk
                    && raw != nullptr)
                {
                    Ref<testhost::IPluginCompatibility> compatibility (
                        static_cast<testhost::IPluginCompatibility*> (raw));
                    Ref<FuzzStream> json (new FuzzStream());
                    if (checked ("compatibility.getCompatibilityJSON",
                                 [&] { return compatibility->getCompatibilityJSON (json.get()); })
                        == kResultOk)
                        expect (json->data() == Bytes{ '[', ']' }, "the compatibility list is not []");
                    checked ("compatibility.getCompatibilityJSON(null)",
                             [&] { return compatibility->getCompatibilityJSON (nullptr); });
                }
                break;
            }
            default:
                say ("GetPluginFactory (again)");
                // Replaces the reference held so far. The class IDs found at the start remain in
                // use.
                factory = module->factory();
                expect (static_cast<bool> (factory), "GetPluginFactory gave no factory");
                break;
        }
    }

    // Terminates or initialises out of turn. The handles are kept, so later actions also reach
    // objects that have been terminated.
    void lifecycle()
    {
        switch (below (4))
        {
            case 0:
                if (auto* component = anyComponent())
                {
                    // Follows the plug-in's answer: after a refused terminate the host still
                    // regards the component as it did before. No deactivation comes first.
                    if (checked ("component.terminate", [&] { return component->terminate(); }) == kResultOk)
                        componentInitialised = active = processing = preparedInOrder = false;
                    if (chance (50))
                        initialiseComponent();
                }
                break;
            case 1:
                if (auto* controller = anyController())
                {
                    // With "view-teardown" avoided, no view may be left when its controller is
                    // terminated.
                    if (avoids ("view-teardown") && !views.empty())
                    {
                        say ("release every view");
                        views.clear();
                    }
                    checked ("controller.terminate", [&] { return controller->terminate(); });
                    // Set whatever terminate answered, unlike for the component.
                    controllerInitialised = false;
                    controllerTerminated = true;
                    if (chance (50))
                        initialiseController();
                }
                break;
            case 2:
                // Also reached when the component is already initialised, which makes it a second
                // initialize without a terminate.
                initialiseComponent();
                break;
            default:
                initialiseController();
                break;
        }
    }

    void reconnect()
    {
        // A connected pair is disconnected in 60% of the cases and connected a second time in the
        // rest.
        if (connected && chance (60))
            disconnect();
        else
            connect();
    }

    //------------------------------------------------------------------------------
    // Teardown: in a host's order, or in any order

    void tearDown()
    {
        // The steps may run in any order, so each tests for what it needs. They use the first
        // handles directly, which draws no random number.
        std::vector<std::function<void()>> steps{
            [&]
            {
                // Processing is stopped before the component is deactivated, the reverse of the
                // way they are started.
                if (processing && !processorHandles.empty())
                    checked ("processor.setProcessing(false)",
                             [&] { return processorHandles[0]->setProcessing (false); });
                if (active && !componentHandles.empty())
                    checked ("component.setActive(false)", [&] { return componentHandles[0]->setActive (false); });
            },
            [&]
            {
                if (connected)
                    disconnect();
            },
            [&]
            {
                if (!controllerHandles.empty())
                {
                    // The handler is taken away first, so the controller has none to call while it
                    // terminates.
                    checked ("controller.setComponentHandler(null)",
                             [&] { return controllerHandles[0]->setComponentHandler (nullptr); });
                    checked ("controller.terminate", [&] { return controllerHandles[0]->terminate(); });
                }
            },
            [&]
            {
                if (!componentHandles.empty())
                    checked ("component.terminate", [&] { return componentHandles[0]->terminate(); });
            },
            [&]
            {
                say ("release every held interface");
                // Entries here can be further references to the component or the controller. In a
                // careless order, such an object lives on until this step even after its handles
                // are gone.
                held.clear();
            },
            [&]
            {
                say ("release the controller");
                // The connection point is one more reference to the same object, so it has to go
                // along with the handles. If this runs before the disconnect step, disconnect()
                // finds the point missing and makes no call.
                controllerPoint = {};
                controllerHandles.clear();
            },
            [&]
            {
                say ("release the component");
                componentPoint = {};
                processorHandles.clear();
                componentHandles.clear();
            },
            [&]
            {
                say ("release the factory");
                factory = {};
            },
        };

        const bool hostOrder = chance (60);
        // A careless host may, for example, release the component before it is terminated; the
        // terminate step then finds no handle and does nothing.
        if (!hostOrder)
            std::shuffle (steps.begin(), steps.end(), random);

        const auto releaseViews = [&]
        {
            say ("release every view");
            views.clear();
        };
        // The views go first in a host's order, when "view-teardown" is avoided, and in half of
        // the careless teardowns. Otherwise they go anywhere among the eight steps: the draw is 0
        // to 8, and 8 means after the last one.
        if (avoids ("view-teardown") || hostOrder || chance (50))
            steps.insert (steps.begin(), releaseViews);
        else
            steps.insert (steps.begin() + below (static_cast<int> (steps.size()) + 1), releaseViews);

        say (hostOrder ? "tear down in a host's order" : "tear down in a careless order");
        for (auto& s : steps)
            s();

        // Some hosts unload the library at the end; a view still held then is released after.
        if (chance (20) && (hostOrder || !avoids ("unload-after-leak")))
        {
            say ("unload the module (ModuleExit, dlclose)");
            // Resets the caller's own pointer, so the caller finds it null after the sequence.
            module.reset();
        }
    }

    //==============================================================================
    std::unique_ptr<testhost::Module>& module;
    const uint64_t seed;
    // A reference to the caller's object, read throughout the sequence.
    const SessionOptions& options;
    // Belongs to the caller; the session writes to it and does not close it.
    const int traceFd;

    int step = 0;
    // Reseeded at the start of each step that is played, so no state carries over from one step to
    // the next.
    std::mt19937_64 random;

    // Declared before the interfaces below and therefore destroyed after them, so the plug-in
    // still finds its host if it calls back while it is being released.
    testhost::HostContext host;
    Ref<IPluginFactory> factory;
    // Filled by findClasses() and used for createInstance() calls.
    TUID componentClass{}, compatibilityClass{};
    // The first element comes from the factory; later ones were added by queryInterfaces() and
    // lead to the same object. The next two lists grow in the same way.
    std::vector<Ref<Vst::IComponent>> componentHandles;
    std::vector<Ref<Vst::IAudioProcessor>> processorHandles;
    std::vector<Ref<Vst::IEditController>> controllerHandles;
    Ref<Vst::IConnectionPoint> componentPoint, controllerPoint;
    // Borrowed and not counted, used only for comparison in queryInterfaces(). The same goes for
    // the controller's below.
    FUnknown* componentIdentity = nullptr;
    FUnknown* controllerIdentity = nullptr;
    std::vector<Held> held;
    std::vector<Ref<IPlugView>> views;
    // Keys are addresses of views, not references, so an entry does not keep a view alive.
    std::set<IPlugView*> framedViews;
    // Holds the last accepted usable factor per view; a missing entry stands for 1.
    std::map<IPlugView*, float> viewScales;
    // Grows with each successful save and is not trimmed during the sequence.
    std::vector<Bytes> saved;

    bool componentInitialised = false, controllerInitialised = false, controllerTerminated = false, connected = false;
    // arrangementChanged means that an arrangement call was made since the last accepted
    // activation, even if the plug-in refused it.
    bool active = false, processing = false, setupAccepted = false, arrangementChanged = false;
    // True while the component runs on a setup that was in place when it was activated from
    // inactive. The well-formed test in process() depends on it.
    bool preparedInOrder = false;
    bool inBusActive = false, outBusActive = false;
    // What the plug-in last reported, which process() uses to size the buses it sends.
    int inChannels = 2, outChannels = 2;
    // Meaningful only while setupAccepted is true.
    Vst::ProcessSetup lastSetup{};
};
} // namespace

// Describes the stream for the trace. A reported size is mentioned only when the stream offers
// one: a delta of -64 reads "stream with a size off by -64". A maxBytesPerRead of 0 adds nothing.
std::string StreamBehaviour::describe() const
{
    std::string text = "stream";
    if (maxBytesPerRead > 0)
        text += " reading " + std::to_string (maxBytesPerRead) + " bytes at a time";
    if (!canSeek)
        text += " without seek";
    if (sizeable)
        text += reportedSizeDelta == 0 ? " with its size" : " with a size off by " + std::to_string (reportedSizeDelta);
    if (failReads)
        text += " failing every read";
    if (failWrites)
        text += " failing every write";
    return text;
}

// The session is a temporary, so interfaces still held are released when this statement ends. That
// is the case when the teardown step was dropped, and those releases happen outside guarded().
void runSequence (std::unique_ptr<testhost::Module>& module, uint64_t seed, const SessionOptions& options, int traceFd)
{
    Session (module, seed, options, traceFd).run();
}
} // namespace hostfuzz
