#include "vst3/DeferredTeardown.h"

#include <juce_events/juce_events.h>

namespace quillmere::vst3
{
DeferredTeardown::Call::Call (DeferredTeardown& ownerIn) : owner (ownerIn)
{
    const std::lock_guard<std::mutex> scope (owner.lock);
    ++owner.calls;
}

DeferredTeardown::Call::~Call()
{
    std::vector<Work> work;
    {
        const std::lock_guard<std::mutex> scope (owner.lock);
        if (--owner.calls == 0 && owner.callbacks == 0)
            work.swap (owner.pending);
    }
    // The guard call is returning to the host: no JUCE code of these objects runs on this
    // thread any more.
    runAll (std::move (work));
}

DeferredTeardown::Callback::Callback (std::shared_ptr<DeferredTeardown> ownerIn) : owner (std::move (ownerIn))
{
    const std::lock_guard<std::mutex> scope (owner->lock);
    ++owner->callbacks;
}

DeferredTeardown::Callback::~Callback()
{
    std::vector<Work> work;
    {
        const std::lock_guard<std::mutex> scope (owner->lock);
        if (--owner->callbacks == 0 && owner->calls == 0)
            work.swap (owner->pending);
    }
    if (work.empty())
        return;

    // The callback came from JUCE's own code (an editor gesture, a deferred restart), which
    // is still on this thread's stack: the work waits until that code has returned. Work that
    // finds the objects busy again then is deferred once more.
    auto shared = std::make_shared<std::vector<Work>> (std::move (work));
    auto keep = owner;
    const auto posted = juce::MessageManager::callAsync (
        [shared, keep]
        {
            for (auto& item : *shared)
                keep->runOrDefer (std::move (item));
        });
    if (!posted)
        runAll (std::move (*shared));
}

void DeferredTeardown::runOrDefer (Work work)
{
    {
        const std::lock_guard<std::mutex> scope (lock);
        if (calls > 0 || callbacks > 0)
        {
            pending.push_back (std::move (work));
            return;
        }
    }
    work();
}

bool DeferredTeardown::isBusy() const
{
    const std::lock_guard<std::mutex> scope (lock);
    return calls > 0 || callbacks > 0;
}

void DeferredTeardown::runAll (std::vector<Work> work)
{
    for (auto& item : work)
        item();
}
} // namespace quillmere::vst3
