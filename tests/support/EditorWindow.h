#pragma once

// A host window for a plug-in's editor view. On Linux: an X11 window that embeds the view, the
// IPlugFrame with the host run loop (Steinberg::Linux::IRunLoop) that JUCE's client needs for
// its event handling, screen captures, and mouse input sent through the X server (XTest)
// (EditorWindow.cpp). On Windows: a top-level HWND that the view attaches to, the thread's
// message loop, captures through GDI and mouse input through SendInput (EditorWindowWin32.cpp).

#include "Vst3Host.h"

#if SMTG_OS_LINUX
    #include "HostRunLoop.h"
#endif

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if SMTG_OS_LINUX
struct _XDisplay; // Xlib's display, kept out of this header with its macros
#endif

namespace testhost
{
/** An RGB picture captured from the screen. */
struct Capture
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row

    uint32_t at (int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
    static int red (uint32_t p) { return (int) (p >> 16) & 0xff; }
    static int green (uint32_t p) { return (int) (p >> 8) & 0xff; }
    static int blue (uint32_t p) { return (int) p & 0xff; }

    /** Writes an 8-bit RGB PNG; false when the file can't be written. */
    bool savePng (const std::string& path) const;
};

/** Sum of the absolute channel differences between a captured pixel and an RGB colour. */
int colourDistance (uint32_t pixel, int r, int g, int b);

#if SMTG_OS_LINUX
class EditorWindow : public IPlugFrame, public Linux::IRunLoop
#else
class EditorWindow : public IPlugFrame
#endif
{
public:
    /** Opens the X display named by DISPLAY (on Windows: checks that windows can be made);
        throws std::runtime_error when there is none. */
    EditorWindow();
    ~EditorWindow();

    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

    /** Asks the controller for its "editor" view and attaches it to a new top-level window of
        the view's size at (x, y) on the screen. The window manager leaves the window's place
        and size alone, so that two can be shown side by side. A positive contentScale is set
        through IPlugViewContentScaleSupport before the view is attached, as hosts on high-DPI
        screens do. Returns false, with a reason in failure, when any step is refused. */
    bool open (Vst::IEditController& controller, int x = 0, int y = 0, float contentScale = 0.0f);

    /** Detaches the view and closes the window. */
    void close();

    IPlugView* view() const noexcept { return plugView.get(); }

    /** Runs the host's event loop (the plug-in's file descriptors and timers; on Windows the
        thread's messages) for a while. */
    void pump (std::chrono::milliseconds duration);

    /** Runs the host's event loop until the condition holds or the time is up; returns whether
        it holds. The way to wait for the plug-in to have handled input sent through the server. */
    bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    /** Pumps until the predicate holds for a capture of the view, or the time is up; returns
        the last capture. */
    Capture waitFor (const std::function<bool (const Capture&)>& predicate, std::chrono::milliseconds timeout);

    /** Captures the view's window as the X server shows it. */
    Capture capture();

    /** Mouse input through the X server (Windows: SendInput), at view coordinates. */
    void moveMouse (int x, int y);
    void pressButton (bool down);

    std::string failure;

    // IPlugFrame
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override;

#if SMTG_OS_LINUX
    // Linux::IRunLoop
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override;
#endif

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    /** Takes the view off the window (removed, frame dropped) and lets it go. */
    void detachView();
#if SMTG_OS_WINDOWS
    void* window = nullptr; // an HWND
    Ref<IPlugView> plugView;
    bool attached = false;
#else
    void flushOwnEvents();

    _XDisplay* display = nullptr;
    unsigned long window = 0; // an X11 Window
    Ref<IPlugView> plugView;
    bool attached = false;

    /** The plug-in's file descriptors and timers. A host runs one event loop on its UI thread
        for all its windows, and JUCE registers with the first one it sees, so every window
        shares the same loop: pumping any window serves every editor. */
    static HostRunLoop& sharedRunLoop();
#endif
};
} // namespace testhost
