// The call-sequence fuzzer's driver: the sequence's steps drawn from its seed, each step's group
// of calls picked by weight, every call traced before it is made, and a fault ending the child.

#include "Driver.h"

#include "HostileActions.h"

#include <unistd.h>

namespace Steinberg
{
DEF_CLASS_IID (IPlugViewContentScaleSupport)
} // namespace Steinberg

namespace hostfuzz
{
// Each class below names one kind of careless call (or one check) a sequence may contain; a run
// leaves the ones it is told to avoid out of every sequence, and `--avoid all` (or `known`) leaves out every one.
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
    static const auto withHostile = [&]
    {
        auto all = classes;
        const auto& hostile = hostileCallClasses();
        all.insert (all.end(), hostile.begin(), hostile.end());
        return all;
    }();
    return withHostile;
}

void Session::run()
{
    std::mt19937_64 master (seed);
    const auto numSteps = 8 + static_cast<int> (master() % static_cast<uint64_t> (std::max (1, options.maxSteps - 7)));
    std::vector<uint64_t> stepSeeds;
    for (int i = 0; i < numSteps + setUpSteps + 1; ++i)
        stepSeeds.push_back (master());

    for (step = 0; step < static_cast<int> (stepSeeds.size()); ++step)
    {
        if (options.droppedSteps.count (step) != 0)
            continue;
        random.seed (stepSeeds[static_cast<size_t> (step)]);
        guarded (
            [&]
            {
                if (step < setUpSteps)
                    setUp (step);
                else if (step == static_cast<int> (stepSeeds.size()) - 1)
                    tearDown();
                else
                    act();
            });
        if (runLoop.isInUse())
            guarded (
                [&]
                {
                    say ("the host's run loop serves the plug-in");
                    runLoop.pump (std::chrono::milliseconds (0));
                });
    }
}

void Session::write (const std::string& line)
{
    auto* at = line.data();
    auto left = line.size();
    while (left > 0)
    {
        const auto written = ::write (traceFd, at, left);
        if (written <= 0)
            break;
        at += written;
        left -= static_cast<size_t> (written);
    }
}

void Session::fail (const std::string& why)
{
    say ("FAULT: " + why);
    ::_exit (faultExitStatus);
}

void Session::expect (bool condition, const std::string& why)
{
    if (!condition)
        fail (why);
}

Vst::ParamID Session::anyParamId()
{
    if (chance (80))
        return parameterIds[below (4)];
    return pick<Vst::ParamID> ({ 0, 1, 0xFFFFFFFF, static_cast<Vst::ParamID> (random()) });
}

double Session::anyNormalisedValue()
{
    if (chance (70))
        return unit();
    if (!avoids ("nonfinite-param") && chance (30))
        return pick ({ std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity() });
    return pick ({ 0.0, 1.0, -0.5, 1.5, 1.0e300, -1.0e300, std::numeric_limits<double>::denorm_min() });
}

FUnknown* Session::identityOf (FUnknown* object)
{
    FUnknown* root = nullptr;
    if (object == nullptr || object->queryInterface (FUnknown::iid, reinterpret_cast<void**> (&root)) != kResultOk)
        return nullptr;
    root->release();
    return root;
}

void Session::act()
{
    using Action = void (Session::*)();
    struct Weighted
    {
        int weight;
        Action action;
    };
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

void Session::hostile()
{
    HostileAccess access{ random,
                          anyComponent(),
                          anyProcessor(),
                          anyController(),
                          views,
                          &host,
                          options.withDisplay,
                          &runLoop,
                          {},
                          {},
                          {},
                          {},
                          {} };
    access.checked = [this] (const std::string& call, const std::function<tresult()>& makeCall)
    { return checked (call, makeCall); };
    access.expect = [this] (bool condition, const std::string& why) { expect (condition, why); };
    access.say = [this] (const std::string& text) { say (text); };
    access.avoids = [this] (const char* callClass) { return avoids (callClass); };
    access.controllerTerminated = [this] { controllerTerminated = true; };
    runHostileAction (access);
}

void runSequence (std::unique_ptr<testhost::Module>& module, uint64_t seed, const SessionOptions& options, int traceFd)
{
    Session (module, seed, options, traceFd).run();
}
} // namespace hostfuzz
