#pragma once

// What the host-safety cases share: each runs in a forked child that loads the bundle itself,
// so a crash, an escaped exception or a hang fails that case only.

#include "ChildProcess.h"
#include "Vst3Host.h"

#include <functional>
#include <string>

namespace hostsafety
{
/** testhost::runInChild, on a new instance of the bundle (loaded in the child) for body. */
std::string onNewInstance (const std::function<std::string (testhost::Instance&)>& body, int timeoutSeconds = 120);

/** onNewInstance where there is a display; without one, says that what is named was not tried
    and answers "". */
std::string onNewInstanceWithDisplay (const std::string& untried,
                                      const std::function<std::string (testhost::Instance&)>& body);

/** Collects the failures of one child's checks as text. */
using Checks = testhost::ChildChecks;

/** The class identifiers of the bundle's component and controller. */
struct PluginClasses
{
    explicit PluginClasses (Steinberg::IPluginFactory& factory);

    Steinberg::TUID component{}, controller{};
};

/** A component or controller made by the factory, not initialised; empty when refused. */
template <typename Interface>
testhost::Ref<Interface> create (Steinberg::IPluginFactory& factory, const Steinberg::TUID cid)
{
    Interface* made = nullptr;
    if (factory.createInstance (cid, Interface::iid, reinterpret_cast<void**> (&made)) != Steinberg::kResultOk)
        return {};
    return testhost::Ref<Interface> (made);
}

/** The object's identity: what it answers for FUnknown. */
Steinberg::FUnknown* identityOf (Steinberg::FUnknown* object);

/** True when DISPLAY names an X display the cases can open windows on. */
bool hasDisplay();

/** hasDisplay(); without a display, says that what is named was not tried. */
bool hasDisplayFor (const std::string& untried);
} // namespace hostsafety
