#include "HostSafetyChild.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace hostsafety
{
using namespace Steinberg;

std::string inChild (const std::function<std::string()>& body, int timeoutSeconds)
{
    // For a debugger: the case runs in this process.
    if (std::getenv ("QUILLMERE_HOST_SAFETY_IN_PROCESS") != nullptr)
        return body();

    int fds[2];
    if (pipe (fds) != 0)
        return "pipe failed";

    const auto child = fork();
    if (child < 0)
        return "fork failed";

    if (child == 0)
    {
        close (fds[0]);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A plug-in whose memory grows without bound ends the child here, not the machine.
        const rlimit memory{ rlim_t{ 4 } << 30, rlim_t{ 4 } << 30 };
        setrlimit (RLIMIT_AS, &memory);
#endif
        std::string failure;
        try
        {
            failure = body();
        }
        catch (const std::exception& e)
        {
            failure = std::string ("exception escaped: ") + e.what();
        }
        catch (...)
        {
            failure = "exception escaped";
        }
        if (!failure.empty())
            (void) !write (fds[1], failure.data(), failure.size());
        close (fds[1]);
        _exit (failure.empty() ? 0 : 1);
    }

    close (fds[1]);
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    auto hung = false;

    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            hung = true;
            break;
        }
        pollfd reader{ fds[0], POLLIN, 0 };
        if (poll (&reader, 1, static_cast<int> (left.count())) <= 0)
            continue;
        char buffer[512];
        const auto n = read (fds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        report.append (buffer, static_cast<size_t> (n));
    }
    close (fds[0]);

    if (hung)
        kill (child, SIGKILL);

    int status = 0;
    waitpid (child, &status, 0);

    if (hung)
        return "hung (no answer within " + std::to_string (timeoutSeconds) + " s)";
    if (WIFSIGNALED (status))
        return "crashed with signal " + std::to_string (WTERMSIG (status)) + (report.empty() ? "" : ": " + report);
    if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return report.empty() ? "exited with status " + std::to_string (WEXITSTATUS (status)) : report;
    return {};
}

PluginClasses::PluginClasses (IPluginFactory& factory)
{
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
    identity->release();
    return identity;
}

bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace hostsafety
