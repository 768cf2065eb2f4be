#pragma once

// Threads of a test host that call the plug-in at the same time as each other, or as the host's
// own thread.

#include <functional>
#include <thread>
#include <vector>

namespace testhost
{
/** count threads, each running body with its index (0 to count - 1), started at once. join()
    waits for all of them; the end of this object does so too. */
class HostThreads
{
public:
    HostThreads (int count, const std::function<void (int index)>& body)
    {
        for (int index = 0; index < count; ++index)
            threads.emplace_back (body, index);
    }

    HostThreads (const HostThreads&) = delete;
    HostThreads& operator= (const HostThreads&) = delete;
    ~HostThreads() { join(); }

    void join()
    {
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
    }

private:
    std::vector<std::thread> threads;
};
} // namespace testhost
