#include "vst3/ViewGuard.h"

#include "vst3/ControllerGuard.h"
#include "vst3/EditorParent.h"
#include "vst3/HostCallbacks.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace quillmere::vst3
{
using namespace Steinberg;

ViewGuard::ViewGuard (IPlugView* juceViewIn, ControllerGuard& ownerIn) :
    juceView (juceViewIn), scaleSupport (queryFrom<IPlugViewContentScaleSupport> (*juceView)), owner (&ownerIn),
    teardown (ownerIn.getTeardown())
{
}

ViewGuard::~ViewGuard()
{
    if (owner != nullptr)
        owner->forget (this);
    dropNow();
}

void ViewGuard::lastReleased()
{
    teardown->runOrDefer ([this] { delete this; });
}

void ViewGuard::drop() { dropNow(); }

void ViewGuard::dropNow()
{
    // Letting go of JUCE's view deletes the editor: never while another view is being made.
    const std::lock_guard<std::recursive_mutex> editorScope (teardown->editorLock);

    if (frame != nullptr)
        frame->forgetView();

    if (juceView == nullptr)
        return;

    if (isAttached)
        noThrow ([&] { return juceView->removed(); });
    isAttached = false;

    // JUCE's view may outlive our reference to it; the frame of ours it holds goes now.
    if (frame != nullptr)
        noThrow ([&] { return juceView->setFrame (nullptr); });

    releaseAll ({ scaleSupport, juceView });
    scaleSupport = nullptr;
    juceView = nullptr;
    frame = nullptr;
}

template <typename Call>
tresult ViewGuard::call (Call&& juceCall)
{
    const DeferredTeardown::Call scope (*teardown);
    if (juceView == nullptr)
        return kResultFalse;
    return noThrow (std::forward<Call> (juceCall));
}

tresult PLUGIN_API ViewGuard::queryInterface (const TUID queried, void** obj)
{
    return answerQuery (queried, obj,
                        { entryFor<FUnknown, IPlugView> (this), entryFor<IPlugView> (this),
                          entryFor<IPlugViewContentScaleSupport> (this) });
}

tresult PLUGIN_API ViewGuard::isPlatformTypeSupported (FIDString type)
{
    return call ([&] { return juceView->isPlatformTypeSupported (type); });
}

tresult PLUGIN_API ViewGuard::attached (void* parent, FIDString type)
{
    return call (
        [&]
        {
            if (parent == nullptr || type == nullptr)
                return tresult{ kInvalidArgument };

            if (std::strcmp (type, kPlatformTypeX11EmbedWindowID) == 0 && !EditorParent::isUsable (parent))
                return tresult{ kResultFalse };

            if (isAttached)
                return tresult{ kResultFalse };

            const auto result = juceView->attached (parent, type);
            isAttached = result == kResultOk;

            // The window is there: JUCE's view now resizes it through the frame as it scales.
            if (isAttached && heldScale > 0.0f && scaleSupport != nullptr)
                scaleSupport->setContentScaleFactor (std::exchange (heldScale, 0.0f));

            return result;
        });
}

tresult PLUGIN_API ViewGuard::removed()
{
    // Asked for from inside a call that is still running (the host taking the view off its
    // window inside resizeView, while JUCE's window content is resizing), JUCE's view is taken
    // off once that call has returned.
    if (juceView != nullptr && isAttached && teardown->isBusy())
    {
        isAttached = false;
        addRef();
        teardown->runOrDefer (
            [this]
            {
                if (juceView != nullptr)
                    noThrow ([&] { return juceView->removed(); });
                release();
            });
        return kResultOk;
    }

    return call (
        [&]
        {
            // JUCE's view makes its window content only when attached, and uses it unchecked.
            if (!isAttached)
                return tresult{ kResultFalse };
            isAttached = false;
            return juceView->removed();
        });
}

tresult PLUGIN_API ViewGuard::onWheel (float distance)
{
    return call ([&] { return juceView->onWheel (distance); });
}

tresult PLUGIN_API ViewGuard::onKeyDown (char16 key, int16 keyCode, int16 modifiers)
{
    return call ([&] { return juceView->onKeyDown (key, keyCode, modifiers); });
}

tresult PLUGIN_API ViewGuard::onKeyUp (char16 key, int16 keyCode, int16 modifiers)
{
    return call ([&] { return juceView->onKeyUp (key, keyCode, modifiers); });
}

tresult PLUGIN_API ViewGuard::getSize (ViewRect* size)
{
    return call (
        [&]
        {
            if (size == nullptr)
                return tresult{ kInvalidArgument };
            return currentSize (*size);
        });
}

tresult ViewGuard::currentSize (ViewRect& size)
{
    const auto result = juceView->getSize (&size);
    if (result == kResultTrue && heldScale > 0.0f)
    {
        size.right = size.left + (int32) std::lround (static_cast<float> (size.getWidth()) * heldScale);
        size.bottom = size.top + (int32) std::lround (static_cast<float> (size.getHeight()) * heldScale);
    }
    return result;
}

tresult PLUGIN_API ViewGuard::onSize (ViewRect* newSize)
{
    return call (
        [&]
        {
            if (newSize == nullptr)
                return tresult{ kInvalidArgument };

            if (juceView->canResize() != kResultTrue)
            {
                ViewRect current;
                const auto isOwnSize = currentSize (current) == kResultTrue && current.getWidth() == newSize->getWidth()
                                       && current.getHeight() == newSize->getHeight();
                if (!isOwnSize && (frame == nullptr || !frame->isRequested (*newSize)))
                    return tresult{ kResultFalse };

                // The held factor's size: JUCE's view takes it with the factor, once attached.
                if (heldScale > 0.0f)
                    return tresult{ kResultTrue };
            }

            const auto result = juceView->onSize (newSize);
            if (frame != nullptr && result == kResultTrue)
                frame->sizeTaken();
            return result;
        });
}

tresult PLUGIN_API ViewGuard::onFocus (TBool state)
{
    return call ([&] { return juceView->onFocus (state); });
}

tresult PLUGIN_API ViewGuard::setFrame (IPlugFrame* newFrame)
{
    return call (
        [&]
        {
            // JUCE's view is handed a frame of ours that names this view to the host.
            if (frame != nullptr)
                frame->forgetView();
            frame = newFrame != nullptr ? IPtr<FrameGuard> (new FrameGuard (newFrame, this, teardown), false) : nullptr;
            return juceView->setFrame (frame.get());
        });
}

tresult PLUGIN_API ViewGuard::canResize()
{
    return call ([&] { return juceView->canResize(); });
}

tresult PLUGIN_API ViewGuard::checkSizeConstraint (ViewRect* rect)
{
    return call (
        [&]
        {
            if (rect == nullptr)
                return tresult{ kInvalidArgument };

            // A fixed-size editor allows its own size only, the size getSize reports.
            ViewRect current;
            if (juceView->canResize() != kResultTrue && currentSize (current) == kResultTrue)
            {
                rect->right = rect->left + current.getWidth();
                rect->bottom = rect->top + current.getHeight();
                return tresult{ kResultTrue };
            }
            return juceView->checkSizeConstraint (rect);
        });
}

tresult PLUGIN_API ViewGuard::setContentScaleFactor (ScaleFactor factor)
{
    return call (
        [&]
        {
            if (scaleSupport == nullptr || !std::isfinite (factor) || factor <= 0.0f)
                return tresult{ kResultFalse };

            // Before it is attached, JUCE's view gets the factor once it is (attached above).
            if (!isAttached)
            {
                heldScale = factor;
                return tresult{ kResultTrue };
            }
            return scaleSupport->setContentScaleFactor (factor);
        });
}
} // namespace quillmere::vst3
