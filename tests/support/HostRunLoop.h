#pragma once

// The run loop a Linux host offers its plug-ins' views through their frame
// (Steinberg::Linux::IRunLoop): the file descriptors and timers the plug-in registers, served on
// the thread that pumps the loop, the host's UI thread. JUCE's client makes the thread it is first
// called back on its message thread, and stops its own, once a frame offers such a loop.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <utility>
#include <vector>

namespace testhost
{
using namespace Steinberg;

class HostRunLoop final : public Linux::IRunLoop
{
public:
    /** Serves what is due until the time is up: readable descriptors, then timers. A zero
        duration serves what is due now, once. */
    void pump (std::chrono::milliseconds duration);

    /** Whether the plug-in has anything registered. */
    bool isInUse() const noexcept { return !handlers.empty() || !timers.empty(); }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override;

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override;
    // Owned by the host, which keeps it for as long as anything may be registered.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    void serveOnce (int waitMilliseconds);
    bool isRegistered (Linux::IEventHandler* handler, int fd) const;
    bool isRegistered (Linux::ITimerHandler* handler) const;

    std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
    std::vector<Timer> timers;
};
} // namespace testhost
