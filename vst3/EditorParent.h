#pragma once

// Whether a parent window a host hands the editor view is one JUCE can attach to.
//
// JUCE reparents its editor into the window id it is given without asking whether the window
// exists; on an id that names no window the X server answers with an error that Xlib's default
// handler turns into the end of the host process. The view guard asks first, on a display
// connection of its own, with an error handler of its own for just that question.

namespace quillmere::vst3
{
struct EditorParent
{
    /** True when parent is an X11 window id of a window that exists on the default display, or
        when that cannot be asked (no Xlib, no display, not X11): then JUCE decides. */
    static bool isUsable (void* parent);
};
} // namespace quillmere::vst3
