/*
 * Hosts a plug-in editor in an X11 window and lets tests see it and click on it. open() creates
 * the view and its window, waits until the window is mapped, then hands the view its frame and
 * attaches it. The view can then ask the frame for a run loop, where calls from every window reach
 * one shared loop that pump() drives. Captures and simulated mouse input go through this object's
 * own display connection, which is opened first and closed last.
 */
#include "EditorWindow.h"

#include <X11/Xlib.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <thread>

namespace Steinberg
{
// The interface headers only declare these ids; the comparisons in queryInterface() and the as<>()
// cast need them defined.
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (IPlugViewContentScaleSupport)
} // namespace Steinberg

namespace testhost
{
EditorWindow::EditorWindow()
{
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        throw std::runtime_error ("no X display: set DISPLAY, or run under tests/support/with-display.sh");
}

// The window goes first, because destroying it needs the display connection.
EditorWindow::~EditorWindow()
{
    close();
    XCloseDisplay (display);
}

bool EditorWindow::open (Vst::IEditController& controller, int x, int y, float contentScale)
{
    plugView = Ref<IPlugView> (controller.createView (Vst::ViewType::kEditor));
    if (!plugView)
        return (failure = "the controller made no editor view"), false;

    if (plugView->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return (failure = "the view does not embed in an X11 window"), false;

    // The scale is set before getSize(), so the size read for the window can already take it into
    // account.
    if (contentScale > 0.0f)
    {
        const auto scaleSupport = plugView.as<IPlugViewContentScaleSupport>();
        if (!scaleSupport || scaleSupport->setContentScaleFactor (contentScale) != kResultOk)
            return (failure = "the view refused the content scale factor"), false;
    }

    ViewRect size;
    if (plugView->getSize (&size) != kResultOk)
        return (failure = "the view reports no size"), false;

    const auto screen = DefaultScreen (display);
    XSetWindowAttributes attributes{};
    // Has to be in place when the window is mapped, since that is when a window manager would step
    // in.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel (display, screen);
    // Without this mask the server sends no MapNotify and the loop below would wait forever.
    attributes.event_mask = StructureNotifyMask;
    window = XCreateWindow (display, RootWindow (display, screen), x, y, (unsigned) size.getWidth(),
                            (unsigned) size.getHeight(), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName (display, window, "Quillmere editor test host");
    XMapWindow (display, window);

    for (XEvent event;;)
    {
        XNextEvent (display, &event);
        if (event.type == MapNotify && event.xmap.window == window)
            break;
    }

    // The frame comes before attached(), so the view can already reach the run loop through
    // queryInterface() while it attaches.
    if (plugView->setFrame (this) != kResultOk)
        return (failure = "the view refused its frame"), false;

    if (plugView->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) != kResultOk)
        return (failure = "the view refused to attach"), false;

    attached = true;
    return true;
}

void EditorWindow::close()
{
    // Detaching comes first because destroying an X11 window also destroys the windows embedded in
    // it.
    detachView();

    if (window != 0)
    {
        XDestroyWindow (display, window);
        XSync (display, False);
        // Marks the window as gone, so the destructor's call after an explicit close() doesn't
        // destroy it twice.
        window = 0;
    }
}

void EditorWindow::flushOwnEvents()
{
    // XNextEvent blocks on an empty queue, so XPending is asked before each read. The events are
    // dropped unread.
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
    }
}

HostRunLoop& EditorWindow::sharedRunLoop()
{
    static HostRunLoop loop;
    return loop;
}

void EditorWindow::pump (std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + duration;

    while (Clock::now() < end)
    {
        // Each round empties this connection's queue, then gives the plug-in's handlers and timers
        // a 5 ms slice. A zero duration runs no round.
        flushOwnEvents();
        sharedRunLoop().pump (std::chrono::milliseconds (5));
    }
}

Capture EditorWindow::capture()
{
    XSync (display, False);
    XWindowAttributes attributes;
    XGetWindowAttributes (display, window, &attributes);

    Capture result;
    result.width = attributes.width;
    result.height = attributes.height;
    result.pixels.resize ((size_t) result.width * (size_t) result.height);

    // XGetImage needs the window mapped and wholly on the screen; otherwise the server reports a
    // BadMatch error.
    auto* image =
        XGetImage (display, window, 0, 0, (unsigned) result.width, (unsigned) result.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    // Scales one colour channel to 0 ... 255, whatever the visual's depth. With mask 0xf800 the
    // shift is 11 and the mask becomes 31, so a field of 31 gives 255 and 16 gives 131. An empty
    // mask gives 0, with the divisor held at 1.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return (uint32_t) ((pixel >> shift) & mask) * 255u / (uint32_t) std::max (mask, 1ul);
    };

    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            result.pixels[(size_t) y * (size_t) result.width + (size_t) x] = channel (pixel, image->red_mask) << 16
                                                                             | channel (pixel, image->green_mask) << 8
                                                                             | channel (pixel, image->blue_mask);
        }

    XDestroyImage (image);
    return result;
}

void EditorWindow::moveMouse (int x, int y)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest takes root window coordinates: with the window at (100, 50), the view's (10, 20)
    // becomes (110, 70).
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime);
    XFlush (display);
}

void EditorWindow::pressButton (bool down)
{
    // Button 1 is the left one. The press lands wherever the pointer is, so call moveMouse()
    // first.
    XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
    XFlush (display);
}

tresult PLUGIN_API EditorWindow::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    XResizeWindow (display, window, (unsigned) newSize->getWidth(), (unsigned) newSize->getHeight());
    // Waits until the server has handled the resize, before the view is told its new size.
    XSync (display, False);
    return view->onSize (newSize);
}

tresult PLUGIN_API EditorWindow::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    return sharedRunLoop().registerEventHandler (handler, fd);
}

tresult PLUGIN_API EditorWindow::unregisterEventHandler (Linux::IEventHandler* handler)
{
    return sharedRunLoop().unregisterEventHandler (handler);
}

tresult PLUGIN_API EditorWindow::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    return sharedRunLoop().registerTimer (handler, milliseconds);
}

tresult PLUGIN_API EditorWindow::unregisterTimer (Linux::ITimerHandler* handler)
{
    return sharedRunLoop().unregisterTimer (handler);
}

tresult PLUGIN_API EditorWindow::queryInterface (const TUID iid, void** obj)
{
    // Both bases derive from FUnknown, so a request for it is answered through IPlugFrame. Each
    // cast yields the pointer for its own base, and no reference is counted because the window's
    // owner decides its lifetime.
    if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace testhost
