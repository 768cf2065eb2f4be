// The editor view under careless hosts, through the built bundle: released after the plug-in or
// the module, asked for sizes and scales it cannot show, attached to a parent that is no window,
// and made and released while another thread asks the factory.

#include "HostSafety.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

namespace testhost::safety
{
namespace
{
// The editor view released last, after the controller and component, or even after the module
// was told to exit: nothing of the plug-in is touched after it is gone.
TEST_F (HostSafety, EditorViewOutlivingThePluginIsHarmless)
{
    for (const bool afterModuleExit : { false, true })
    {
        const auto failure = runInChild (
            [&]
            {
                Module module (bundlePath());
                auto plugin = std::make_unique<Instance> (module);
                auto view = plugin->createEditorView();
                if (!view)
                    return std::string ("no view");
                plugin.reset();

                if (afterModuleExit)
                {
                    using ExitFunc = bool (*)();
                    reinterpret_cast<ExitFunc> (module.symbol ("ModuleExit"))();
                }

                Checks checks;
                ViewRect size{};
                checks.expect (view->getSize (&size) != kResultOk || size.getWidth() == 800, "view answers nonsense");
                view = {};

                if (afterModuleExit)
                {
                    // The module is entered again for the host's own teardown.
                    using EntryFunc = bool (*) (void*);
                    reinterpret_cast<EntryFunc> (module.symbol ("ModuleEntry")) (nullptr);
                }
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << (afterModuleExit ? "after ModuleExit" : "after the plug-in");
    }
}

// The editor view keeps its fixed size, ignores scale factors that are no number, and refuses a
// parent that is no window (which would otherwise end the host through Xlib's error handler).
TEST_F (HostSafety, EditorViewRefusesWhatItCannotShow)
{
    const auto withDisplay = std::getenv ("DISPLAY") != nullptr;
    const auto failure = hostsafety::onNewInstance (
        [&] (Instance& plugin)
        {
            auto view = plugin.createEditorView();
            if (!view)
                return std::string ("no view");

            Checks checks;
            const auto sizeIs = [&] (int width, int height, const std::string& when)
            {
                ViewRect size{};
                checks.expect (view->getSize (&size) == kResultOk && size.getWidth() == width
                                   && size.getHeight() == height,
                               "size " + std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight())
                                   + " " + when);
            };

            // Not attached yet, in a frame: nothing to remove, and a scale factor waits for the window.
            Ref<HostFrame> frame (new HostFrame());
            view->setFrame (frame.get());
            checks.expect (view->removed() == kResultFalse, "removed before attached");
            if (auto scale = view.as<IPlugViewContentScaleSupport>())
            {
                checks.expect (scale->setContentScaleFactor (2.0f) == kResultOk, "scale before attached");
                sizeIs (1600, 800, "at scale 2");
                checks.expect (scale->setContentScaleFactor (1.0f) == kResultOk, "scale 1 before attached");
            }
            sizeIs (800, 400, "at scale 1");

            // Any size a host checks is the editor's own.
            ViewRect wish{ 10, 20, 1000, 300 };
            checks.expect (view->checkSizeConstraint (&wish) == kResultTrue && wish.left == 10 && wish.top == 20
                               && wish.getWidth() == 800 && wish.getHeight() == 400,
                           "size constraint allows another size");

            // Other sizes, inverted rectangles (negative sizes) among them, are refused.
            for (auto other : { ViewRect{ 0, 0, 1600, 800 }, ViewRect{ 10, 10, -5, -5 }, ViewRect{ 0, 0, -800, 400 } })
            {
                checks.expect (view->onSize (&other) == kResultFalse, "size " + std::to_string (other.getWidth())
                                                                          + " x " + std::to_string (other.getHeight())
                                                                          + " taken");
                sizeIs (800, 400, "after another size");
            }
            ViewRect same{ 0, 0, 800, 400 };
            checks.expect (view->onSize (&same) == kResultOk, "its own size refused");

            if (auto scale = view.as<IPlugViewContentScaleSupport>())
                for (const float factor :
                     { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f, -1.0f })
                {
                    checks.expect (scale->setContentScaleFactor (factor) == kResultFalse,
                                   "scale " + std::to_string (factor) + " taken");
                    sizeIs (800, 400, "after scale " + std::to_string (factor));
                }

            if (withDisplay)
            {
                checks.expect (
                    view->attached (reinterpret_cast<void*> (uintptr_t{ 0x1234 }), kPlatformTypeX11EmbedWindowID)
                        == kResultFalse,
                    "attached to no window");
                sizeIs (800, 400, "after a bogus parent");
            }
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
    if (!withDisplay)
        std::cout << "No display: the bogus parent window was not tried\n";
}

// The compatibility query on one thread while another opens and closes editors.
TEST_F (HostSafety, CompatibilityQueryWhileEditorsComeAndGo)
{
    const auto failure = runInChild (
        []
        {
            Module module (bundlePath());
            auto factory = module.factory();

            const auto compatibilityId = classOfCategory (*factory.get(), pluginCompatibilityClass);

            std::atomic<bool> done{ false };
            std::atomic<int> answers{ 0 };
            std::thread asker (
                [&]
                {
                    while (!done.load())
                    {
                        IPluginCompatibility* compatibility = nullptr;
                        if (factory->createInstance (compatibilityId.cid, IPluginCompatibility::iid,
                                                     reinterpret_cast<void**> (&compatibility))
                                == kResultOk
                            && compatibility != nullptr)
                        {
                            auto stream = makeStream();
                            if (compatibility->getCompatibilityJSON (stream.get()) == kResultOk)
                                ++answers;
                            compatibility->release();
                        }
                    }
                });

            Instance plugin (module);
            for (int i = 0; i < 1000; ++i)
                plugin.createEditorView();
            // Let the asker answer at least once more while views exist, then stop it.
            auto lastView = plugin.createEditorView();
            const auto seen = answers.load();
            while (answers.load() <= seen)
                std::this_thread::yield();
            done = true;
            asker.join();
            return std::string();
        });
    EXPECT_EQ (failure, "");
}
} // namespace
} // namespace testhost::safety
