#pragma once

// The call-sequence fuzzer's session, shared by the driver and the files of its groups of calls.

#include "HostObjects.h"
#include "HostRunLoop.h"
#include "PluginFacts.h"
#include "Session.h"
#include "StateBlocks.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstnoteexpression.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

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
#include <string>
#include <vector>

namespace hostfuzz
{
using namespace Steinberg;
using namespace testhost;
using testhost::Ref;

/** What the host's output buffers hold before a call: far above testhost::outputBound, so that a
    sample the plug-in left alone shows. */
constexpr float sentinel = 99.0f;

inline bool isKnownId (Vst::ParamID id)
{
    return std::find (std::begin (parameterIds), std::end (parameterIds), id) != std::end (parameterIds);
}

inline bool isValidResult (tresult r)
{
    for (const auto valid : { kResultOk, kResultFalse, kInvalidArgument, kNotImplemented, kInternalError,
                              kNotInitialized, kOutOfMemory, kNoInterface })
        if (r == valid)
            return true;
    return false;
}

struct NamedIid
{
    const char* name;
    const TUID* iid;
};

inline const std::vector<NamedIid>& queriedIids()
{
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
    Ref<FUnknown> object;
    Owner owner;
    std::string what;
};

/** One call sequence: the objects a host holds, the choices drawn from the sequence's seed, and
    the groups of calls the sequence is made of. The driver (Driver.cpp) sets the sequence up,
    picks each step's group by weight and tears it down; each group of calls lives in a file of
    its own (LifecycleCalls.cpp, ProcessCalls.cpp, StateCalls.cpp, ControllerCalls.cpp,
    InterfaceCalls.cpp, ViewCalls.cpp). */
class Session
{
public:
    Session (std::unique_ptr<testhost::Module>& moduleIn, uint64_t seedIn, const SessionOptions& optionsIn, int fd) :
        module (moduleIn), seed (seedIn), options (optionsIn), traceFd (fd)
    {
    }

    void run();

private:
    //==============================================================================
    // Tracing and failing

    void say (const std::string& text) { write ("step " + std::to_string (step) + ": " + text + "\n"); }

    void write (const std::string& line);

    [[noreturn]] void fail (const std::string& why);

    void expect (bool condition, const std::string& why);

    /** Writes the call to the trace before making it (so a crash shows which), then its result. */
    template <typename Call>
    auto traced (const std::string& call, Call&& makeCall)
    {
        write ("step " + std::to_string (step) + ": " + call);
        const auto result = makeCall();
        std::ostringstream text;
        text << " -> " << result << "\n";
        write (text.str());
        return result;
    }

    template <typename Call>
    tresult checked (const std::string& call, Call&& makeCall)
    {
        const auto r = traced (call, makeCall);
        if (!isValidResult (r))
            fail (call + " answered " + std::to_string (r) + ", which is no VST 3 result code");
        return r;
    }

    template <typename Body>
    void guarded (Body&& body)
    {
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

    bool avoids (const char* callClass) const { return options.avoided.count (callClass) != 0; }

    //==============================================================================
    // Random choices

    template <typename T>
    T pick (std::initializer_list<T> choices)
    {
        return *(choices.begin() + static_cast<std::ptrdiff_t> (random() % choices.size()));
    }

    int below (int n) { return n <= 0 ? 0 : static_cast<int> (random() % static_cast<uint64_t> (n)); }
    bool chance (int percent) { return below (100) < percent; }
    double unit() { return std::uniform_real_distribution<double> (0.0, 1.0) (random); }

    Vst::ParamID anyParamId();

    /** A normalised value as hosts send them: mostly good, sometimes out of range or not a number. */
    double anyNormalisedValue();

    //==============================================================================
    // The objects a host holds

    /** One of the handles a host holds to an object (the first while identity faults are
        avoided), or nullptr while it holds none. */
    template <typename Handles>
    auto anyOf (Handles& handles) -> decltype (handles.front().get())
    {
        if (handles.empty())
            return nullptr;
        return handles[static_cast<size_t> (avoids ("identity") ? 0 : below (static_cast<int> (handles.size())))].get();
    }

    Vst::IComponent* anyComponent() { return anyOf (componentHandles); }
    Vst::IAudioProcessor* anyProcessor() { return anyOf (processorHandles); }
    Vst::IEditController* anyController() { return anyOf (controllerHandles); }

    template <typename Interface>
    Ref<Interface> query (FUnknown* from)
    {
        Interface* result = nullptr;
        if (from != nullptr && from->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) == kResultOk
            && result != nullptr)
            return Ref<Interface> (result);
        return {};
    }

    static FUnknown* identityOf (FUnknown* object);

    //==============================================================================
    // Set-up: what a host does first, each step sometimes left out

    static constexpr int setUpSteps = 6;

    void setUp (int which);

    void findClasses();

    void createComponent();

    void initialiseComponent();

    void createController();

    void initialiseController();

    void connect();

    void disconnect();

    void syncController();

    //==============================================================================
    // The sequence's calls

    void act();

    /** One action of the groups in HostileActions.cpp. */
    void hostile();

    //------------------------------------------------------------------------------
    void setupProcessing();

    void setActive();

    void setProcessing();

    Vst::SpeakerArrangement anyArrangement();

    void busArrangements();

    void busActivation();

    void busQueries();

    //------------------------------------------------------------------------------
    struct Bus
    {
        std::vector<std::vector<float>> samples32;
        std::vector<std::vector<double>> samples64;
        std::vector<void*> pointers;
        bool nullArray = false;
        bool anyNullChannel = false;
    };

    void fillBus (Bus& bus, int channels, int length, bool isInput, bool doublePrecision);

    void process();

    //------------------------------------------------------------------------------
    // State

    /** A stored block as text, bytes outside printable ASCII in hex. */
    static std::string printable (const Bytes& bytes);

    /** The component's current block, through a plain stream and the component itself. */
    std::optional<Bytes> snapshot();

    StreamBehaviour anyStreamBehaviour();

    void getState();

    void setState();

    void controllerState();

    //------------------------------------------------------------------------------
    // Parameters

    void checkParameterValue (Vst::IEditController& controller, Vst::ParamID id);

    void parameterInfo();

    void parameterText();

    void parameterValues();

    //------------------------------------------------------------------------------
    // Units, messages, interfaces

    void unitInfo();

    void notify();

    void queryInterfaces();

    void releaseHeld();

    //------------------------------------------------------------------------------
    // Views

    /** The editor's fixed 800 x 400, in the pixels of the content scale the host last set. */
    ViewRect fixedSize (IPlugView* view) const;

    /** A view not yet attached may keep its scale factor for when it is: either size is fixed. */
    bool isFixedSize (IPlugView* view, const ViewRect& rect) const;
    void createView();

    void viewCalls();

    void releaseView();

    //------------------------------------------------------------------------------
    // Factory, lifecycle

    void factoryCalls();

    void lifecycle();

    void reconnect();

    //------------------------------------------------------------------------------
    // Teardown: in a host's order, or in any order

    void tearDown();

    //==============================================================================
    std::unique_ptr<testhost::Module>& module;
    const uint64_t seed;
    const SessionOptions& options;
    const int traceFd;

    /** The host's UI run loop, offered by the frames that have one: pumped after every step
        while the plug-in has anything registered there, as a host's UI thread would between
        calls. It outlives every object of the sequence. */
    testhost::HostRunLoop runLoop;

    int step = 0;
    std::mt19937_64 random;

    testhost::HostContext host;
    Ref<IPluginFactory> factory;
    TUID componentClass{}, compatibilityClass{};
    std::vector<Ref<Vst::IComponent>> componentHandles;
    std::vector<Ref<Vst::IAudioProcessor>> processorHandles;
    std::vector<Ref<Vst::IEditController>> controllerHandles;
    Ref<Vst::IConnectionPoint> componentPoint, controllerPoint;
    FUnknown* componentIdentity = nullptr;
    FUnknown* controllerIdentity = nullptr;
    std::vector<Held> held;
    std::vector<Ref<IPlugView>> views;
    std::set<IPlugView*> framedViews;
    std::map<IPlugView*, float> viewScales;
    std::vector<Bytes> saved;

    bool componentInitialised = false, controllerInitialised = false, controllerTerminated = false, connected = false;
    bool active = false, processing = false, setupAccepted = false, arrangementChanged = false;
    bool preparedInOrder = false;
    bool inBusActive = false, outBusActive = false;
    int inChannels = 2, outChannels = 2;
    Vst::ProcessSetup lastSetup{};
};
} // namespace hostfuzz
