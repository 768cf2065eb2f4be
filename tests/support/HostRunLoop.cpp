/*
 * Serves the descriptors and timers a plug-in registers, on whichever thread calls pump(). Each
 * pass waits in poll(), calls the handlers of ready descriptors, then those of due timers.
 * Registration and serving share two lists without a lock, so both belong on that one thread.
 * Handlers are kept as plain pointers with no reference added, so each must be unregistered before
 * it is destroyed.
 */
#include "HostRunLoop.h"

#include <poll.h>

#include <algorithm>

namespace Steinberg::Linux
{
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
DEF_CLASS_IID (IRunLoop)
} // namespace Steinberg::Linux

namespace testhost
{
void HostRunLoop::pump (std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + duration;
    do
    {
        // poll() knows nothing of the timers, so one wait lasts 5 ms at most: with 12 ms left it
        // waits up to 5, then the timers are looked at again. Once time is up, the negative rest
        // becomes 0, which polls without blocking.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
        serveOnce (static_cast<int> (std::clamp<long long> (left, 0, 5)));
    } while (Clock::now() < end);
}

void HostRunLoop::serveOnce (int waitMilliseconds)
{
    std::vector<pollfd> fds;
    for (const auto& registered : handlers)
        fds.push_back ({ registered.second, POLLIN, 0 });
    ::poll (fds.data(), static_cast<nfds_t> (fds.size()), waitMilliseconds);

    // A handler may register or unregister handlers, its own included, while it runs: each is
    // called only while it is still registered.
    const auto current = handlers;
    // Index i names the same registration in fds and current, as no callback runs between filling
    // the two.
    for (size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (current[i].first, current[i].second))
            current[i].first->onFDIsSet (current[i].second);

    const auto now = std::chrono::steady_clock::now();
    std::vector<Linux::ITimerHandler*> due;
    for (auto& timer : timers)
        if (now >= timer.due)
        {
            // Counted from now, so missed ticks are not made up: a 10 ms timer due at 100 but
            // served at 134 is called once and is next due at 144.
            timer.due = now + timer.interval;
            due.push_back (timer.handler);
        }
    // Called from a separate list because onTimer() may change timers, which would invalidate a
    // loop over it.
    for (auto* handler : due)
        if (isRegistered (handler))
            handler->onTimer();
}

bool HostRunLoop::isRegistered (Linux::IEventHandler* handler, int fd) const
{
    return std::find (handlers.begin(), handlers.end(), std::make_pair (handler, fd)) != handlers.end();
}

bool HostRunLoop::isRegistered (Linux::ITimerHandler* handler) const
{
    return std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; });
}

tresult PLUGIN_API HostRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    handlers.emplace_back (handler, fd);
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // Drops every descriptor of this handler; having none still counts as success.
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(),
                                    [handler] (const auto& registered) { return registered.first == handler; }),
                    handlers.end());
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // An interval of 0 becomes 1 ms.
    const auto interval = std::chrono::milliseconds (std::max<Linux::TimerInterval> (milliseconds, 1));
    timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (
        std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
        timers.end());
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::queryInterface (const TUID queried, void** obj)
{
    if (FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace testhost
