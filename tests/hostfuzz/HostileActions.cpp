/*
 * Plays one deliberately hostile action against the plug-in under test: calls from several
 * threads, callbacks that re-enter the plug-in, absurd counts or null arguments. runHostileAction
 * draws a group from a fixed table and runs it unless the session avoids that class of calls. Each
 * group works through the HostileAccess it is given, which carries the session's objects, its
 * random generator and its tracing and checking calls, and returns early when an object it needs
 * is absent. Two groups change what the session holds: reentrantFrame may take a view out of its
 * list, and reentrantHandler reports a controller that was terminated on the way.
 */
#include "HostileActions.h"

#include "HostObjects.h"
#include "HostThreads.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace hostfuzz
{
using namespace Steinberg;
using namespace testhost;
using testhost::Ref;

const std::vector<CallClass>& hostileCallClasses()
{
    // The names are the keys that avoids() looks up, and runHostileAction repeats them in its own
    // table. Renaming or adding a class means changing both, or the avoid option no longer reaches
    // the group.
    static const std::vector<CallClass> classes{
        { "threads", "controller calls from several threads at once, views from one of them" },
        { "reentrant-handler", "component handlers that call back into the controller (terminate included) from "
                               "restartComponent and edits" },
        { "reentrant-frame", "frames that call back into the view, or release it, from inside resizeView" },
        { "lying-counts", "parameter changes claiming 2^31 - 1 queues or points" },
        { "null-arguments", "null strings, buffers, streams and messages, and connections to oneself" },
    };
    return classes;
}

namespace
{
// Groups that draw an id do so with below (random, 4), so that bound has to follow the length of
// this array.
constexpr Vst::ParamID knownIds[]{ 100358090, 950464717, 1141971201, 1652125811 };

// Returns an empty Ref when the source is null, when the query fails, and also when the plug-in
// answers kResultOk but leaves the pointer null, so callers need test only the Ref.
template <typename Interface>
Ref<Interface> queryOf (FUnknown* from)
{
    Interface* result = nullptr;
    if (from != nullptr && from->queryInterface (Interface::iid, reinterpret_cast<void**> (&result)) == kResultOk
        && result != nullptr)
        return Ref<Interface> (result);
    return {};
}

// Draws from 0 to n - 1. The generator is a parameter so that worker threads and callbacks can use
// their own; an n of zero or less gives 0 without a draw, which also avoids a modulo by zero.
int below (std::mt19937_64& random, int n)
{
    return n <= 0 ? 0 : static_cast<int> (random() % static_cast<uint64_t> (n));
}

bool isResult (tresult r, std::initializer_list<tresult> allowed)
{
    for (const auto a : allowed)
        if (r == a)
            return true;
    return false;
}

//==============================================================================
void threads (HostileAccess& a)
{
    if (a.controller == nullptr)
        return;
    a.say ("controller calls from 3 threads" + std::string (a.views.empty() ? "" : ", views from the host's"));

    auto* controller = a.controller;
    std::atomic<bool> badResult{ false };
    // One draw from the session's generator, taken before the threads start, since a
    // std::mt19937_64 must not be shared between threads without a lock. Thread t seeds its own
    // with seedBase + t, so each thread's choice of calls repeats with the sequence's seed, though
    // their interleaving does not.
    const auto seedBase = a.random();
    HostThreads callers (
        3,
        [&] (int t)
        {
            std::mt19937_64 random (seedBase + static_cast<uint64_t> (t));
            const auto note = [&] (tresult r)
            {
                if (!isResult (r, { kResultOk, kResultFalse, kInvalidArgument, kNotImplemented, kInternalError,
                                    kNotInitialized }))
                    badResult = true;
            };
            for (int i = 0; i < 40; ++i)
            {
                const auto id = knownIds[below (random, 4)];
                switch (below (random, 7))
                {
                    case 0:
                        controller->getParamNormalized (id);
                        break;
                    case 1:
                        // below (random, 101) gives 0 to 100, so the value runs from 0.00 to 1.00
                        // with both ends possible; a draw of 37 sends 0.37.
                        note (controller->setParamNormalized (id, static_cast<double> (below (random, 101)) / 100.0));
                        break;
                    case 2:
                    {
                        Vst::ParameterInfo info{};
                        // The index runs from -1 to 4, so a negative one is tried too.
                        note (controller->getParameterInfo (below (random, 6) - 1, info));
                        break;
                    }
                    case 3:
                    {
                        Vst::String128 text{};
                        note (controller->getParamStringByValue (id, 0.5, text));
                        break;
                    }
                    case 4:
                        controller->getParameterCount();
                        break;
                    case 5:
                    {
                        // Each call gets a stream of its own, so the threads meet inside the
                        // controller and not in the host's stream.
                        auto* stream = new HostStream();
                        note (controller->getState (stream));
                        stream->release();
                        break;
                    }
                    case 6:
                        if (auto listener = queryOf<Vst::ChannelContext::IInfoListener> (controller))
                        {
                            auto* info = new ChannelInfo (u"Bus", 0x80402010);
                            note (listener->setChannelContextInfos (info));
                            info->release();
                        }
                        break;
                    default:
                        break;
                }
            }
        });

    // Views from one thread, the host's own, while the others call the controller.
    for (int i = 0; i < 3; ++i)
    {
        if (!a.views.empty())
        {
            ViewRect rect{};
            const auto r = a.views.front()->getSize (&rect);
            if (!isResult (r, { kResultOk, kResultFalse, kInvalidArgument }))
                badResult = true;
        }
        // Gives the workers a chance to run between two view queries, so the calls are more likely
        // to overlap.
        std::this_thread::yield();
    }
    // Joining has to come before the flag is read and before this function returns, because the
    // thread body captures the flag, the seed and the controller pointer by reference.
    callers.join();
    a.expect (!badResult, "a call from another thread answered something that is no VST 3 result code");
}

//==============================================================================
/** A component handler that calls back into the controller from inside its callbacks. */
class ReentrantHandler final : public HostRefCounted<Vst::IComponentHandler>
{
public:
    // The seed starts a generator of the handler's own. However many callbacks the plug-in makes,
    // the session's generator has advanced by only one draw, so the choices after this action do
    // not depend on that number.
    ReentrantHandler (HostileAccess& accessIn, Vst::IEditController* controllerIn, uint64_t seed) :
        access (accessIn), controller (controllerIn), random (seed)
    {
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return reenter ("beginEdit"); }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return reenter ("performEdit"); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return reenter ("endEdit"); }
    tresult PLUGIN_API restartComponent (int32) override { return reenter ("restartComponent"); }

    // Read by reentrantHandler after the call that provoked the callbacks, to decide whether the
    // controller may still be used.
    bool terminated = false;

private:
    // Makes one random call into the controller from within the callback named by from, and
    // answers kResultOk whichever it was. The trace line is written before the call, so a crash
    // shows which one was under way.
    tresult reenter (const char* from)
    {
        // The calls below can make the controller call this handler again. Such a nested callback
        // is answered at once, which keeps the recursion to one level, and after terminate the
        // controller is not touched any more.
        if (depth > 0 || terminated)
            return kResultOk;
        ++depth;
        const auto id = knownIds[below (random, 4)];
        switch (below (random, 6))
        {
            case 0:
                access.say (std::string ("  inside ") + from + ": controller.getParameterCount");
                controller->getParameterCount();
                break;
            case 1:
                access.say (std::string ("  inside ") + from + ": controller.setParamNormalized");
                controller->setParamNormalized (id, 0.5);
                break;
            case 2:
            {
                access.say (std::string ("  inside ") + from + ": controller.setComponentState");
                auto* stream = new HostStream();
                controller->setComponentState (stream);
                stream->release();
                break;
            }
            case 3:
                access.say (std::string ("  inside ") + from + ": controller.createView, released");
                if (auto* view = controller->createView (Vst::ViewType::kEditor))
                    view->release();
                break;
            case 4:
                access.say (std::string ("  inside ") + from + ": controller.setComponentHandler(null)");
                // The controller may drop its reference to this handler while one of the handler's
                // methods is still running. The reference that reentrantHandler keeps until its
                // end is what keeps the object alive here.
                controller->setComponentHandler (nullptr);
                break;
            default:
                // Reached by a draw of 5. While the session avoids view-teardown, the draw is
                // spent and no call is made.
                if (!access.avoids ("view-teardown"))
                {
                    access.say (std::string ("  inside ") + from + ": controller.terminate");
                    access.expect (controller->terminate() == kResultOk, "terminate from inside a callback refused");
                    // Set only once terminate has returned; callbacks made during terminate are
                    // already turned away by depth.
                    terminated = true;
                }
                break;
        }
        --depth;
        return kResultOk;
    }

    HostileAccess& access;
    Vst::IEditController* controller;
    std::mt19937_64 random;
    int depth = 0;
};

// Installs the re-entrant handler, provokes it through setComponentState, then puts the session's
// own handler back. The handler refers to the HostileAccess and the controller without owning
// them, so it must not stay installed beyond this action.
void reentrantHandler (HostileAccess& a)
{
    if (a.controller == nullptr)
        return;
    auto* handler = new ReentrantHandler (a, a.controller, a.random());
    a.checked ("controller.setComponentHandler(re-entrant)",
               [&] { return a.controller->setComponentHandler (handler); });

    // JUCE's controller calls restartComponent from setComponentState, on this thread.
    auto* stream = new HostStream();
    a.checked ("controller.setComponentState (with a re-entrant handler)",
               [&] { return a.controller->setComponentState (stream); });
    stream->release();

    // A controller terminated from inside a callback gets no further calls here; the session is
    // told instead, so that its own record of the controller matches.
    if (handler->terminated)
        a.controllerTerminated();
    else
        a.checked ("controller.setComponentHandler(host)",
                   [&] { return a.controller->setComponentHandler (a.sessionHandler); });
    handler->release();
}

//==============================================================================
/** A frame that calls back into the view it is asked to resize, or lets go of it. It offers
    the host's run loop, as a Linux host's frame must. */
class ReentrantFrame final : public HostRefCounted<IPlugFrame>
{
public:
    // As with the handler, a separate generator keeps the session's later choices independent of
    // how often the plug-in asks for a resize.
    ReentrantFrame (HostileAccess& accessIn, uint64_t seed) : access (accessIn), random (seed) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        ++calls;
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        // onSize or removed may lead the plug-in to ask for another resize; that inner request is
        // accepted without a further call into the view.
        if (depth > 0)
            return kResultOk;
        ++depth;
        switch (below (random, 5))
        {
            case 0:
                access.say ("  inside resizeView: view.onSize");
                view->onSize (newSize);
                break;
            case 1:
            {
                access.say ("  inside resizeView: view.getSize");
                ViewRect rect{};
                view->getSize (&rect);
                break;
            }
            case 2:
                access.say ("  inside resizeView: view.removed");
                view->removed();
                break;
            case 3:
                access.say ("  inside resizeView: view.checkSizeConstraint");
                view->checkSizeConstraint (newSize);
                break;
            default:
                access.say ("  inside resizeView: the host lets go of the view");
                // This may be the last reference, so the view can be destroyed while its own
                // resize request is still on the stack. During setFrame and attached the reference
                // is still in reentrantFrame's local variable, and this line then releases
                // nothing.
                held = {};
                break;
        }
        --depth;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        // A request for the run loop is passed on to the session's loop, so what the plug-in
        // registers through this frame is served by the pump call in reentrantFrame.
        if (access.runLoop != nullptr && sameIid (queried, Linux::IRunLoop::iid))
            return access.runLoop->queryInterface (queried, obj);
        return HostRefCounted::queryInterface (queried, obj);
    }

    // The host's reference to the view, handed over by reentrantFrame once the view is attached.
    // Empty afterwards means that resizeView let go of it, and the view must then not be called
    // again.
    Ref<IPlugView> held;
    int calls = 0;

private:
    HostileAccess& access;
    std::mt19937_64 random;
    int depth = 0;
};

// Shows a view in a real X11 window with a re-entrant frame, then changes its scale to provoke
// resizeView. It needs a controller and a display, and otherwise does nothing.
void reentrantFrame (HostileAccess& a)
{
    if (a.controller == nullptr || !a.withDisplay)
        return;

    // The view the frame is for: one the session holds, taken over, or a new one.
    Ref<IPlugView> view;
    if (!a.views.empty() && below (a.random, 2) == 0)
    {
        const auto index = static_cast<size_t> (below (a.random, static_cast<int> (a.views.size())));
        view = a.views[index];
        // Taken out of the session's list, because the view may be destroyed during this action
        // and the session must not go on using it.
        a.views.erase (a.views.begin() + static_cast<long> (index));
    }
    else
        view = Ref<IPlugView> (a.controller->createView (Vst::ViewType::kEditor));
    if (!view)
        return;

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 400, 0, 0, 0);
    XMapWindow (display, window);
    // Xlib buffers requests. Waiting for the server here makes sure the window exists before its
    // id is handed to the plug-in, which may look it up over another connection.
    XSync (display, False);

    auto* frame = new ReentrantFrame (a, a.random());
    a.checked ("view.setFrame(re-entrant)", [&] { return view->setFrame (frame); });
    const auto attached =
        a.checked ("view.attached(a real window)",
                   [&] { return view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID); });

    // From here the frame holds the host's reference, and may let go of it inside resizeView.
    auto* bare = view.get();
    frame->held = std::move (view);
    IPlugViewContentScaleSupport* scale = nullptr;
    if (frame->held
        && bare->queryInterface (IPlugViewContentScaleSupport::iid, reinterpret_cast<void**> (&scale)) == kResultOk
        && scale != nullptr)
    {
        scale->release(); // used through the bare pointer while the frame holds the view
        // For the 800 x 400 editor a factor of 1.5 stands for 1200 x 600 pixels, a change of size
        // that can make the plug-in call resizeView. That call may release the view, so neither
        // scale nor bare is used after it.
        const auto factor = std::array<float, 4>{ 2.0f, 1.5f, 1.0f, 1.25f }[static_cast<size_t> (below (a.random, 4))];
        a.checked ("view.setContentScaleFactor(" + std::to_string (factor) + ")",
                   [&] { return scale->setContentScaleFactor (factor); });
    }
    // The host's UI thread goes on serving the plug-in while the view is shown.
    a.runLoop->pump (std::chrono::milliseconds (20));

    // Tests whether the view survived the scale change and the pumping. If it did, it is detached
    // in a host's order: removed if it had been attached, then the frame cleared, then the
    // reference dropped.
    if (frame->held)
    {
        if (attached == kResultOk)
            a.checked ("view.removed", [&] { return frame->held->removed(); });
        a.checked ("view.setFrame(null)", [&] { return frame->held->setFrame (nullptr); });
        frame->held = {};
    }
    // The frame goes after the host's reference to the view, and the window last, so that the view
    // is let go of while its parent window still exists.
    frame->release();
    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

//==============================================================================
void lyingCounts (HostileAccess& a)
{
    if (a.processor == nullptr)
        return;
    const auto which = below (a.random, 3);
    // A draw of 0 makes only the first count 2^31 - 1, 1 only the second, and 2 both; the count
    // left alone is 1.
    LyingChanges changes (knownIds[1], 0.5, which != 1 ? std::numeric_limits<int32>::max() : 1,
                          which != 0 ? std::numeric_limits<int32>::max() : 1);

    constexpr int32 numSamples = 64;
    std::vector<float> channels[4];
    float* pointers[4];
    for (int c = 0; c < 4; ++c)
    {
        channels[c].assign (numSamples, 0.0f);
        pointers[c] = channels[c].data();
    }
    // Channels 0 and 1 are the input, 2 and 3 the output. The buses are built on raw pointers into
    // the vectors above, which therefore have to stay in place until process has returned.
    auto in = busOf (2, pointers), out = busOf (2, pointers + 2);
    auto data = blockOf (in, out, numSamples);
    data.inputParameterChanges = &changes;

    a.checked ("processor.process(64 samples, changes claiming " + std::to_string (changes.queueCount) + " queues, "
                   + std::to_string (changes.queue.pointCount) + " points)",
               [&] { return a.processor->process (data); });
    // The limits are far below the claim yet leave room for ordinary reading: 1024 queues, and 4 *
    // 64 = 256 points for this block.
    a.expect (changes.queuesRead <= 1024, std::to_string (changes.queuesRead.load()) + " queues read for one block");
    a.expect (changes.queue.pointsRead <= 4 * numSamples,
              std::to_string (changes.queue.pointsRead.load()) + " points read for one block");
}

//==============================================================================
void nullArguments (HostileAccess& a)
{
    struct Call
    {
        const char* name;
        std::function<tresult()> call;
    };
    std::vector<Call> calls;
    if (a.component != nullptr)
    {
        auto* component = a.component;
        calls.push_back (
            { "component.getControllerClassId(null)", [=] { return component->getControllerClassId (nullptr); } });
        // VST 3 numbers the directions 0 for input and 1 for output, so 2 names neither.
        calls.push_back ({ "component.getBusInfo(audio, direction 2)", [=]
                           {
                               Vst::BusInfo info{};
                               return component->getBusInfo (Vst::kAudio, 2, 0, info);
                           } });
        calls.push_back ({ "component.setState(null)", [=] { return component->setState (nullptr); } });
        if (auto point = queryOf<Vst::IConnectionPoint> (component))
        {
            // The lambda captures the Ref by value, so the connection point stays referenced for
            // as long as the list of calls exists.
            calls.push_back ({ "component.connect(itself)", [point] { return point->connect (point.get()); } });
            calls.push_back ({ "component.notify(a message without attributes)", [point]
                               {
                                   Ref<Vst::IMessage> message (new BareMessage());
                                   return point->notify (message.get());
                               } });
        }
    }
    if (a.controller != nullptr)
    {
        auto* controller = a.controller;
        calls.push_back (
            { "controller.setComponentState(null)", [=] { return controller->setComponentState (nullptr); } });
        calls.push_back ({ "controller.getParamStringByValue(null)",
                           [=] { return controller->getParamStringByValue (knownIds[0], 0.5, nullptr); } });
        if (auto units = queryOf<Vst::IUnitInfo> (controller))
        {
            calls.push_back (
                { "controller.getProgramName(null)", [units] { return units->getProgramName (0, 0, nullptr); } });
            calls.push_back ({ "controller.getProgramInfo(null, null)",
                               [units] { return units->getProgramInfo (0, 0, nullptr, nullptr); } });
        }
        if (auto point = queryOf<Vst::IConnectionPoint> (controller))
        {
            calls.push_back ({ "controller.connect(itself)", [point] { return point->connect (point.get()); } });
            calls.push_back ({ "controller.notify(a TextMessage without attributes)", [point]
                               {
                                   Ref<Vst::IMessage> message (new BareMessage());
                                   return point->notify (message.get());
                               } });
        }
        if (auto listener = queryOf<Vst::ChannelContext::IInfoListener> (controller))
            calls.push_back ({ "controller.setChannelContextInfos(null)",
                               [listener] { return listener->setChannelContextInfos (nullptr); } });
    }
    if (!a.views.empty())
    {
        // The view is drawn as soon as there is one, even if the call chosen below turns out to be
        // for another object; the draw is thus part of the repeatable sequence.
        auto view = a.views[static_cast<size_t> (below (a.random, static_cast<int> (a.views.size())))];
        calls.push_back ({ "view.getSize(null)", [view] { return view->getSize (nullptr); } });
        calls.push_back ({ "view.onSize(null)", [view] { return view->onSize (nullptr); } });
        calls.push_back ({ "view.checkSizeConstraint(null)", [view] { return view->checkSizeConstraint (nullptr); } });
        calls.push_back (
            { "view.attached(null)", [view] { return view->attached (nullptr, kPlatformTypeX11EmbedWindowID); } });
    }
    // With nothing to call, below would return 0 and the lookup that follows would read past the
    // end of an empty list.
    if (calls.empty())
        return;

    const auto& chosen = calls[static_cast<size_t> (below (a.random, static_cast<int> (calls.size())))];
    const auto r = a.checked (chosen.name, chosen.call);
    a.expect (r == kInvalidArgument || r == kResultFalse,
              std::string (chosen.name) + " answered " + std::to_string (r) + ", not kInvalidArgument or kResultFalse");
}
} // namespace

// Performs at most one action. The group is drawn before avoids is asked, so an avoided group is
// not replaced by another: the step then makes no call, and the remaining groups keep their chance
// of one in five.
void runHostileAction (HostileAccess& access)
{
    struct Group
    {
        const char* callClass;
        void (*run) (HostileAccess&);
    };
    static const Group groups[]{
        { "threads", threads },
        { "reentrant-handler", reentrantHandler },
        { "reentrant-frame", reentrantFrame },
        { "lying-counts", lyingCounts },
        { "null-arguments", nullArguments },
    };
    const auto& group = groups[below (access.random, static_cast<int> (std::size (groups)))];
    if (!access.avoids (group.callClass))
        group.run (access);
}
} // namespace hostfuzz
