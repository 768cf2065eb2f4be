// The editor view: created, attached, resized, scaled, removed and released in any order.

#include "Driver.h"

namespace hostfuzz
{
// Makes randomly chosen calls on the plug-in's editor views and checks the answers against one
// fixed size, 800 x 400 times the view's scale. createView adds to the views list, viewCalls picks
// one entry and makes one kind of call on it, and releaseView drops an entry. Two records keyed by
// the view's address carry state between calls: the last usable scale the view accepted and
// whether it holds a frame. An avoids() name leaves out a group of calls.
ViewRect Session::fixedSize (IPlugView* view) const
{
    const auto found = viewScales.find (view);
    const auto scale = found == viewScales.end() ? 1.0f : found->second;
    // Rounds to whole pixels: a scale of 1.5 gives 1200 x 600.
    return ViewRect (0, 0, static_cast<int32> (std::lround (800.0f * scale)),
                     static_cast<int32> (std::lround (400.0f * scale)));
}

bool Session::isFixedSize (IPlugView* view, const ViewRect& rect) const
{
    const auto matches = [&rect] (const ViewRect& expected)
    {
        // One pixel of slack per side absorbs a view that rounds differently; only the size
        // counts, not the position.
        return std::abs (rect.getWidth() - expected.getWidth()) <= 1
               && std::abs (rect.getHeight() - expected.getHeight()) <= 1;
    };
    // The unscaled size passes at every scale, so at 1.5 both 1200 x 600 and 800 x 400 are
    // accepted, but 1600 x 800 is not.
    return matches (fixedSize (view)) || matches (ViewRect (0, 0, 800, 400));
}

void Session::createView()
{
    auto* controller = anyController();
    if (controller == nullptr)
        return;
    const auto* name = chance (85) ? Vst::ViewType::kEditor : pick<const char*> ({ nullptr, "", "bogus" });
    auto* view = traced (std::string ("controller.createView(") + (name == nullptr ? "null" : name) + ")",
                         [&] { return controller->createView (name); });
    // A null view is an allowed answer, even for the editor's name, and is not stored.
    if (view != nullptr)
    {
        // A new view may take a released one's address: it starts with no frame, at scale 1.
        framedViews.erase (view);
        viewScales.erase (view);
        views.emplace_back (view);
    }
}

void Session::viewCalls()
{
    if (views.empty())
        return;
    // A reference into the list, so no case below may add or erase views while using it.
    auto& view = views[static_cast<size_t> (below (static_cast<int> (views.size())))];
    ViewRect rect{};
    switch (below (9))
    {
        case 0:
            checked (
                "view.isPlatformTypeSupported",
                [&]
                {
                    return view->isPlatformTypeSupported (pick<FIDString> (
                        { kPlatformTypeX11EmbedWindowID, kPlatformTypeHWND, kPlatformTypeNSView, "bogus", nullptr }));
                });
            break;
        case 1:
            if (checked ("view.getSize", [&] { return view->getSize (&rect); }) == kResultOk)
                expect (isFixedSize (view.get(), rect), "the view says it is " + std::to_string (rect.getWidth())
                                                            + " x " + std::to_string (rect.getHeight()));
            break;
        case 2:
        {
            rect = fixedSize (view.get());
            // Doubled, empty, inverted (-15 x -15) and huge rectangles. The view may refuse them;
            // only a kResultOk is held to the fixed size. At scale 2 the doubled one is the right
            // size.
            if (!avoids ("view-size") && chance (60))
                rect = pick ({ ViewRect (0, 0, 1600, 800), ViewRect (0, 0, 0, 0), ViewRect (10, 10, -5, -5),
                               ViewRect (0, 0, 1 << 30, 1 << 30) });
            const auto r = checked ("view.onSize(" + std::to_string (rect.getWidth()) + " x "
                                        + std::to_string (rect.getHeight()) + ")",
                                    [&] { return view->onSize (&rect); });
            if (r == kResultOk)
                expect (isFixedSize (view.get(), rect), "the fixed view took another size");
            break;
        }
        case 3:
            expect (checked ("view.canResize", [&] { return view->canResize(); }) != kResultOk,
                    "the fixed view says it can resize");
            break;
        case 4:
        {
            rect = pick ({ ViewRect (0, 0, 800, 400), ViewRect (0, 0, 1600, 800), ViewRect (0, 0, 1, 1) });
            // The view may correct the rectangle and then agree, so the check reads it after the
            // call: 1600 x 800 changed to 800 x 400 passes.
            if (checked ("view.checkSizeConstraint", [&] { return view->checkSizeConstraint (&rect); }) == kResultOk)
                expect (isFixedSize (view.get(), rect), "the size constraint allows another size");
            break;
        }
        case 5:
            checked ("view.onFocus", [&] { return view->onFocus (chance (50)); });
            checked ("view.onWheel",
                     [&] {
                         return view->onWheel (pick ({ 1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN() }));
                     });
            checked ("view.onKeyDown",
                     [&] {
                         return view->onKeyDown (static_cast<char16> (below (0x10000)),
                                                 static_cast<int16> (below (300)), 0);
                     });
            checked (
                "view.onKeyUp", [&]
                { return view->onKeyUp (static_cast<char16> (below (0x10000)), static_cast<int16> (below (300)), 0); });
            break;
        case 6:
        {
            if (chance (50))
            {
                // This reference ends with the block, so a view that keeps the frame must hold its
                // own.
                Ref<HostFrame> frame (new HostFrame());
                if (checked ("view.setFrame(frame)", [&] { return view->setFrame (frame.get()); }) == kResultOk)
                    framedViews.insert (view.get());
            }
            else if (checked ("view.setFrame(null)", [&] { return view->setFrame (nullptr); }) == kResultOk)
                framedViews.erase (view.get());
            break;
        }
        case 7:
        {
            auto scale = query<IPlugViewContentScaleSupport> (view.get());
            // Content scaling is an optional interface; a view without it ends the turn here.
            if (!scale || (avoids ("view-unattached") && framedViews.count (view.get()) != 0))
                break;
            auto factor = pick ({ 1.0f, 1.5f, 2.0f });
            if (!avoids ("view-size") && chance (40))
                factor = pick (
                    { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() });
            // An accepted 0, negative, NaN or infinite factor is not recorded and the earlier
            // scale stays, because fixedSize multiplies by this value and std::lround has no
            // meaningful result for NaN or infinity.
            if (checked ("view.setContentScaleFactor(" + std::to_string (factor) + ")",
                         [&] { return scale->setContentScaleFactor (factor); })
                    == kResultOk
                && std::isfinite (factor) && factor > 0.0f)
                viewScales[view.get()] = factor;
            break;
        }
        default:
            // 0x1234 is no window the host created, so this call is made only when the run has a
            // display. Otherwise the turn goes to a null parent or to removed().
            if (options.withDisplay && !avoids ("view-attach") && chance (30))
                checked ("view.attached(0x1234, X11)", [&]
                         { return view->attached (reinterpret_cast<void*> (0x1234), kPlatformTypeX11EmbedWindowID); });
            else if (chance (50))
                checked ("view.attached(null, X11)",
                         [&] { return view->attached (nullptr, kPlatformTypeX11EmbedWindowID); });
            else if (!avoids ("view-unattached"))
                checked ("view.removed (never attached)", [&] { return view->removed(); });
            break;
    }
}

void Session::releaseView()
{
    if (views.empty())
        return;
    say ("release a view");
    // Only the list entry goes; the scale and frame records stay under the old address until
    // createView clears them for a new view there.
    views.erase (views.begin() + below (static_cast<int> (views.size())));
}
} // namespace hostfuzz
