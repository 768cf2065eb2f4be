#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillmere::vst3
{
/** Teardown that a host asks for while a call into one controller or its views is still running.

    A host may terminate the controller or release its last reference to it or to a view from
    inside a callback of ours (beginEdit during a knob gesture, resizeView while the view
    changes size), or from one thread while another is inside the controller. Doing that work at
    once would delete JUCE's objects under the JUCE code that is still running. The controller
    guard and its view guards share one DeferredTeardown: every call of theirs into JUCE and
    every callback of ours into the host counts as busy, and teardown asked for while anything is
    busy runs when the last busy call ends: on that thread when it is a guard call returning to
    the host, or as a message on JUCE's message thread when it is a callback that JUCE's own code
    made (an editor gesture), so that it runs after that JUCE code has returned too.

    Also serialises the making and unmaking of editors: one editor per controller. */
class DeferredTeardown
{
public:
    using Work = std::function<void()>;

    /** A guard call into JUCE, for its whole length. */
    class Call
    {
    public:
        explicit Call (DeferredTeardown& ownerIn);
        ~Call();

        Call (const Call&) = delete;
        Call& operator= (const Call&) = delete;

    private:
        DeferredTeardown& owner;
    };

    /** One of our callbacks into the host, for its whole length. The teardown object is held
        by the callback, as the guard it belongs to may be gone when it returns. */
    class Callback
    {
    public:
        explicit Callback (std::shared_ptr<DeferredTeardown> ownerIn);
        ~Callback();

        Callback (const Callback&) = delete;
        Callback& operator= (const Callback&) = delete;

    private:
        std::shared_ptr<DeferredTeardown> owner;
    };

    /** Runs work now when nothing is busy; otherwise keeps it for when the last busy call ends. */
    void runOrDefer (Work work);

    /** True while a guard call or a callback is running (on any thread). */
    bool isBusy() const;

    /** Held while an editor view is made and while one is let go of. */
    std::recursive_mutex editorLock;

private:
    static void runAll (std::vector<Work> work);

    mutable std::mutex lock;
    int calls = 0, callbacks = 0;
    std::vector<Work> pending;
};
} // namespace quillmere::vst3
