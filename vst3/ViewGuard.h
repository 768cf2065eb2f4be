#pragma once

#include "vst3/Com.h"
#include "vst3/DeferredTeardown.h"

#include <memory>

namespace quillmere::vst3
{
class ControllerGuard;
class FrameGuard;

/** An editor view as hosts see it. JUCE's view takes any size a host asks for and any scale
    factor, NaN included, and it attaches to whatever it is handed as a parent window; and its
    editor outlives the parameters it is bound to when the host releases the view after the
    controller. This guard:

    - refuses a size other than the one the fixed-size editor has (kResultFalse), so getSize
      keeps answering the editor's size;
    - refuses a scale factor that is not a positive finite number; removed() on a view that is
      not attached is refused;
    - holds a scale factor that comes before the view is attached and hands it to JUCE once the
      view is in its window: JUCE's view, scaled before it has a window, puts its window in at
      the unscaled size and draws only that much of the scaled editor (and on Windows lets its
      guess from the window's screen replace the host's factor). Until then getSize, onSize and
      checkSizeConstraint answer for the held factor, the editor's size times the factor;
    - constrains any size a host checks to the fixed editor's size;
    - refuses an X11 parent that is no window on the display (see EditorParent.h), where JUCE's
      reparenting would let Xlib's default error handler end the host;
    - hands JUCE the host's frame wrapped (FrameGuard): the host is asked to resize this view,
      the one it got from createView, never JUCE's view behind it, and the onSize it answers
      with comes through this guard;
    - lets go of JUCE's view, and so of the editor, when the controller is terminated or goes,
      and when the host's last reference goes; asked for while a call into the view or its
      controller is running (the host releasing the view from inside resizeView), that waits
      until the call has returned (DeferredTeardown), and so does taking the view off its
      window (removed); afterwards every call is refused and releasing the view touches
      nothing of JUCE's. */
class ViewGuard final : public RefCounted<Steinberg::IPlugView, Steinberg::IPlugViewContentScaleSupport>
{
public:
    ViewGuard (Steinberg::IPlugView* juceViewIn, ControllerGuard& ownerIn);
    ~ViewGuard() override;

    /** Lets go of JUCE's view: detaches it from its parent first. Called by the controller;
        waits while a call into the view or its controller is running. */
    void drop();
    void forgetOwner() { owner = nullptr; }

    /** True while the view holds JUCE's view, and so an editor. */
    bool holdsEditor() const noexcept { return juceView != nullptr; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported (Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached (void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel (float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown (Steinberg::char16 key, Steinberg::int16 keyCode,
                                             Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp (Steinberg::char16 key, Steinberg::int16 keyCode,
                                           Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize (Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize (Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame (Steinberg::IPlugFrame* newFrame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint (Steinberg::ViewRect* rect) override;

    Steinberg::tresult PLUGIN_API setContentScaleFactor (ScaleFactor factor) override;

private:
    void lastReleased() override;
    void dropNow();

    template <typename Call>
    Steinberg::tresult call (Call&& juceCall);

    /** The size the host sees: JUCE's, or before the view is attached with a scale factor held,
        JUCE's unscaled size times that factor. */
    Steinberg::tresult currentSize (Steinberg::ViewRect& size);

    Steinberg::IPlugView* juceView;
    Steinberg::IPlugViewContentScaleSupport* scaleSupport = nullptr;
    ControllerGuard* owner;
    const std::shared_ptr<DeferredTeardown> teardown;
    // The host's frame as JUCE's view has it, held while it is set: JUCE's view may let go of
    // its own reference to it when it is handed another frame (SDK 3.7.8 counts it, 3.7.2
    // does not).
    Steinberg::IPtr<FrameGuard> frame;
    bool isAttached = false;
    // A host's scale factor given before the view was attached; 0 when none is held.
    ScaleFactor heldScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (ViewGuard)
};
} // namespace quillmere::vst3
