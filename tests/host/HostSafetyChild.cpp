/*
 * Runs a host-safety case's body in a child process and answers the small questions the cases ask:
 * which class identifiers a factory lists, what an object's identity is, whether there is a
 * display. Failures come back as text, and empty text means none, so a case skipped for want of a
 * display counts as passed.
 */
#include "HostSafetyChild.h"

#include "ChildProcess.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace hostsafety
{
using namespace Steinberg;

std::string onNewInstance (const std::function<std::string (testhost::Instance&)>& body, int timeoutSeconds)
{
    return testhost::runInChild (
        [&]
        {
            // Declared before the plug-in, so it is destroyed after it and the bundle outlasts the
            // instance made from it.
            testhost::Module module (testhost::bundlePath());
            testhost::Instance plugin (module);
            return body (plugin);
        },
        timeoutSeconds);
}

std::string onNewInstanceWithDisplay (const std::string& untried,
                                      const std::function<std::string (testhost::Instance&)>& body)
{
    return hasDisplayFor (untried) ? onNewInstance (body) : std::string();
}

PluginClasses::PluginClasses (IPluginFactory& factory)
{
    // With several classes of one category the last one wins; with none, the identifier stays all
    // zero.
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info{};
        factory.getClassInfo (i, &info);
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            std::memcpy (component, info.cid, sizeof (TUID));
        if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
            std::memcpy (controller, info.cid, sizeof (TUID));
    }
}

FUnknown* identityOf (FUnknown* object)
{
    FUnknown* identity = nullptr;
    if (object == nullptr || object->queryInterface (FUnknown::iid, reinterpret_cast<void**> (&identity)) != kResultOk)
        return nullptr;
    // The query added a reference, given back at once: the result is for comparing and owns
    // nothing.
    identity->release();
    return identity;
}

bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

bool hasDisplayFor (const std::string& untried)
{
    if (hasDisplay())
        return true;
    std::cout << "No display: " << untried << " was not tried\n";
    return false;
}
} // namespace hostsafety
