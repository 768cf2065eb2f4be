#pragma once

// The call-sequence fuzzer's action groups for hosts that call from several threads, call back
// into the plug-in from inside its own callbacks (component handler and frame), lie about the
// counts of their parameter changes, and pass null or wrong objects. The session hands them the
// objects it holds (HostileAccess); each group checks what it sees with the session's checks.

#include "HostRunLoop.h"
#include "Session.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace hostfuzz
{
/** What an action group may use of the session. */
struct HostileAccess
{
    std::mt19937_64& random;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    /** The views the session holds; a group may take one over (and so release it). */
    std::vector<testhost::Ref<Steinberg::IPlugView>>& views;
    /** The session's component handler, handed back after a group installed its own. */
    Steinberg::Vst::IComponentHandler* sessionHandler = nullptr;
    bool withDisplay = false;
    /** The host's UI run loop, for frames to offer (Linux). */
    testhost::HostRunLoop* runLoop = nullptr;

    std::function<Steinberg::tresult (const std::string&, const std::function<Steinberg::tresult()>&)> checked;
    std::function<void (bool, const std::string&)> expect;
    std::function<void (const std::string&)> say;
    std::function<bool (const char*)> avoids;
    /** The controller was terminated by a group: the session stops expecting it to work. */
    std::function<void()> controllerTerminated;
};

/** The call classes of these groups, for the fuzzer's list. */
const std::vector<CallClass>& hostileCallClasses();

/** Runs one action of one of the groups, drawn from access.random. */
void runHostileAction (HostileAccess& access);
} // namespace hostfuzz
