/*
 * Looks up the parent window's attributes through an Xlib loaded at run time, and takes failure of
 * that request to mean the window cannot be used. On other platforms, or when the library, a
 * function or the display is unavailable, the answer stays true.
 */
#include "vst3/EditorParent.h"

#include <juce_core/system/juce_TargetPlatform.h>

#include <cstdint>
#include <type_traits>

#if JUCE_LINUX || JUCE_BSD
    #include <X11/Xlib.h>
    #include <dlfcn.h>
#endif

namespace quillmere::vst3
{
bool EditorParent::isUsable ([[maybe_unused]] void* parent)
{
#if JUCE_LINUX || JUCE_BSD
    auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (xlib == nullptr)
        return true;

    // A name that dlsym cannot find leaves its pointer null, which the check before the display is
    // opened catches.
    const auto symbol = [xlib] (auto& function, const char* name)
    { function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (xlib, name)); };

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
    Status (*getWindowAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    symbol (openDisplay, "XOpenDisplay");
    symbol (closeDisplay, "XCloseDisplay");
    symbol (setErrorHandler, "XSetErrorHandler");
    symbol (getWindowAttributes, "XGetWindowAttributes");
    symbol (sync, "XSync");

    auto usable = true;

    if (openDisplay != nullptr && closeDisplay != nullptr && setErrorHandler != nullptr
        && getWindowAttributes != nullptr && sync != nullptr)
    {
        if (auto* display = openDisplay (nullptr))
        {
            // Xlib's error handler is process-wide, so the previous one is kept and put back.
            // XSync comes before that, so that errors still on their way reach this silent
            // handler.
            const auto previous = setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            XWindowAttributes attributes{};
            usable =
                getWindowAttributes (display, static_cast<Window> (reinterpret_cast<uintptr_t> (parent)), &attributes)
                != 0;
            sync (display, False);
            setErrorHandler (previous);
            closeDisplay (display);
        }
    }

    dlclose (xlib);
    return usable;
#else
    return true;
#endif
}
} // namespace quillmere::vst3
