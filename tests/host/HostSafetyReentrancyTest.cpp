// Editor views in real X11 windows and hosts that call back into the plug-in from inside its
// own calls, through the built bundle: the frame is asked to resize the view the host got, and
// teardown asked for from inside a callback happens once JUCE's code has returned.

#include "EditorWindow.h"
#include "HostObjects.h"
#include "HostSafetyChild.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace testhost;
using namespace hostsafety;
using namespace Steinberg;

namespace
{
/** A host window that records which view its frame is asked to resize, and what the view
    answers when resized through that pointer. */
class RecordingWindow : public EditorWindow
{
public:
    tresult PLUGIN_API resizeView (IPlugView* asked, ViewRect* newSize) override
    {
        const auto result = EditorWindow::resizeView (asked, newSize);
        const std::lock_guard<std::mutex> lock (mutex);
        calls.push_back ({ asked, identityOf (asked), result });
        return result;
    }

    struct Call
    {
        IPlugView* view;
        FUnknown* identity;
        tresult answer;
    };
    std::mutex mutex;
    std::vector<Call> calls;
};

/** A frame that lets go of the host's only reference to its view inside resizeView. */
class ReleasingFrame final : public HostScoped<IPlugFrame>
{
public:
    tresult PLUGIN_API resizeView (IPlugView* asked, ViewRect* newSize) override
    {
        ++calls;
        if (asked != nullptr && newSize != nullptr)
            asked->onSize (newSize);
        if (auto* last = view.exchange (nullptr))
            last->release();
        return kResultOk;
    }

    std::atomic<IPlugView*> view{ nullptr };
    std::atomic<int> calls{ 0 };
};

/** A component handler that terminates the controller from inside the first beginEdit. */
class TerminatingHandler final : public HostScoped<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override
    {
        if (controller != nullptr && !terminated.exchange (true))
            answer = controller->terminate();
        return kResultOk;
    }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    Vst::IEditController* controller = nullptr;
    std::atomic<bool> terminated{ false };
    tresult answer = kResultFalse;
};

/** The mouse wheel turned once over the window's point, through the X server. */
void turnWheel (EditorWindow& window, int x, int y)
{
    window.moveMouse (x, y);
    window.pump (std::chrono::milliseconds (100));
    if (auto* display = XOpenDisplay (nullptr))
    {
        XTestFakeButtonEvent (display, 4, True, CurrentTime);
        XTestFakeButtonEvent (display, 4, False, CurrentTime);
        XFlush (display);
        XCloseDisplay (display);
    }
}
} // namespace

// In a real window, a scale change makes JUCE ask the frame to resize the view: the host is
// handed the view it got from createView (the same pointer and object), and resizing it through
// that pointer is answered by the plug-in.
TEST (HostSafetyReentrancy, FrameResizesTheViewTheHostWasGiven)
{
    const auto failure = onNewInstanceWithDisplay (
        "the editor's frame",
        [] (Instance& plugin)
        {
            RecordingWindow window;
            if (!window.open (*plugin.controller.get()))
                return "the window did not open: " + window.failure;
            window.pump (std::chrono::milliseconds (200));

            auto scale = Ref<IPlugView> (window.view()).as<IPlugViewContentScaleSupport>();
            window.view()->addRef();
            if (!scale)
                return std::string ("the view takes no scale factor");
            scale->setContentScaleFactor (2.0f);
            window.pumpUntil (
                [&]
                {
                    const std::lock_guard<std::mutex> lock (window.mutex);
                    return !window.calls.empty();
                },
                std::chrono::milliseconds (2000));
            scale->setContentScaleFactor (1.0f);
            window.pump (std::chrono::milliseconds (300));

            Checks checks;
            const std::lock_guard<std::mutex> lock (window.mutex);
            checks.expect (!window.calls.empty(), "the frame was never asked to resize the view");
            for (const auto& call : window.calls)
            {
                checks.expect (call.view == window.view(), "resizeView named another view than the host's");
                checks.expect (call.identity == identityOf (window.view()), "resizeView named another object");
                checks.expect (call.answer == kResultOk,
                               "the view refused the size it asked for: " + std::to_string (call.answer));
            }
            window.close();
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

// The frame lets go of the host's last reference to the view inside resizeView: the view goes
// once the call that asked for the resize has returned.
TEST (HostSafetyReentrancy, FrameReleasingTheViewInsideResizeView)
{
    const auto failure = onNewInstanceWithDisplay (
        "the editor's frame",
        [] (Instance& plugin)
        {
            auto* display = XOpenDisplay (nullptr);
            if (display == nullptr)
                return std::string ("no display");
            const auto screen = DefaultScreen (display);
            const auto parent = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 800, 400, 0, 0, 0);
            XMapWindow (display, parent);
            XSync (display, False);

            Checks checks;
            for (int round = 0; round < 3; ++round)
            {
                auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
                if (view == nullptr)
                    return std::string ("no view");
                ReleasingFrame frame;
                frame.view = view;
                view->setFrame (&frame);
                checks.expect (view->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID)
                                   == kResultOk,
                               "not attached");
                std::this_thread::sleep_for (std::chrono::milliseconds (100));

                // The frame holds the host's only reference: the scale interface is used through
                // a bare pointer, as the view itself is.
                if (frame.view != nullptr)
                {
                    IPlugViewContentScaleSupport* scale = nullptr;
                    view->queryInterface (IPlugViewContentScaleSupport::iid, reinterpret_cast<void**> (&scale));
                    if (scale != nullptr)
                    {
                        scale->release();
                        scale->setContentScaleFactor (round % 2 == 0 ? 2.0f : 1.5f);
                    }
                }
                for (int wait = 0; wait < 100 && frame.view != nullptr; ++wait)
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                checks.expect (frame.calls > 0, "the frame was never asked to resize the view");

                // A host that never resized lets go of the view itself.
                if (auto* left = frame.view.exchange (nullptr))
                {
                    left->removed();
                    left->release();
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
            }

            XDestroyWindow (display, parent);
            XCloseDisplay (display);
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

// A wheel turn over a knob starts a gesture; the host terminates the controller from inside the
// beginEdit of it. The knob's wheel handling finishes first, then the editor and the controller
// go, and the host's later calls are harmless.
TEST (HostSafetyReentrancy, TerminateFromInsideBeginEditDuringAWheelGesture)
{
    const auto failure = onNewInstanceWithDisplay (
        "the wheel gesture",
        [] (Instance& plugin)
        {
            TerminatingHandler handler;
            handler.controller = plugin.controller.get();
            plugin.controller->setComponentHandler (&handler);

            EditorWindow window;
            if (!window.open (*plugin.controller.get()))
                return "the window did not open: " + window.failure;
            window.pump (std::chrono::milliseconds (300));

            // On a busy machine the editor may not take input yet: the wheel is turned again
            // until a gesture starts (one that started ends the controller, and later turns go
            // to no editor).
            for (int turn = 0; turn < 10 && !handler.terminated; ++turn)
            {
                turnWheel (window, 570, 169); // the drive knob
                window.pumpUntil ([&] { return handler.terminated.load(); }, std::chrono::milliseconds (500));
            }
            window.pump (std::chrono::milliseconds (300));

            Checks checks;
            checks.expect (handler.terminated, "the wheel started no gesture");
            checks.expect (handler.answer == kResultOk, "terminate answered " + std::to_string (handler.answer));
            ViewRect size{};
            checks.expect (window.view()->getSize (&size) != kResultOk, "the view still shows an editor");
            window.close();
            plugin.controller->setComponentHandler (nullptr);
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}
