#pragma once

// Included by compat/Vst3Controller.h only: whether a parent window a host hands the editor view
// is one JUCE 7.0.5 can attach to.
//
// JUCE reparents its editor into the window id it is given without asking whether the window
// exists; on an id that names no window the X server answers with an error that Xlib's default
// handler turns into the end of the host process. The view guard asks first, on a display
// connection of its own, with an error handler of its own for just that question.

#if JUCE_VERSION < 0x070009

    #if JUCE_LINUX || JUCE_BSD
        #include <X11/Xlib.h>
        #include <dlfcn.h>
    #endif

namespace quillmere::compat
{
struct EditorParent
{
    /** True when parent is an X11 window id of a window that exists on the default display, or
        when that cannot be asked (no Xlib, no display): then JUCE decides, as it always did. */
    static bool isUsable ([[maybe_unused]] void* parent)
    {
    #if JUCE_LINUX || JUCE_BSD
        auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr)
            return true;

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
                const auto previous = setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
                XWindowAttributes attributes{};
                usable = getWindowAttributes (display, static_cast<Window> (reinterpret_cast<uintptr_t> (parent)),
                                              &attributes)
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
};
} // namespace quillmere::compat

#endif
