// Legal calls from several threads, in rare orders, through the built bundle: nothing JUCE
// queues outlives what it points at, and views are made one at a time.

#include "EditorWindow.h"
#include "HostObjects.h"
#include "HostSafetyChild.h"
#include "HostThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

using namespace testhost;
using namespace hostsafety;
using namespace Steinberg;

namespace
{
/** Component and controller, initialised and connected, without Instance's orderly teardown. */
struct LoosePlugin
{
    explicit LoosePlugin (IPluginFactory& factory)
    {
        const PluginClasses classes (factory);
        component = create<Vst::IComponent> (factory, classes.component);
        controller = create<Vst::IEditController> (factory, classes.controller);
        if (!component || !controller)
            throw std::runtime_error ("cannot create the plug-in");
        component->initialize (static_cast<Vst::IHostApplication*> (&host));
        controller->initialize (static_cast<Vst::IHostApplication*> (&host));
        component.as<Vst::IConnectionPoint>()->connect (controller.as<Vst::IConnectionPoint>().get());
        controller.as<Vst::IConnectionPoint>()->connect (component.as<Vst::IConnectionPoint>().get());
        controller->setComponentHandler (&host);
    }

    HostContext host;
    Ref<Vst::IComponent> component;
    Ref<Vst::IEditController> controller;
};
} // namespace

// The component goes first; then the host hands the controller channel contexts from another
// thread than JUCE's message thread, and terminates and releases the controller before that
// thread gets to them: JUCE's message thread is the host's UI thread (another instance's editor
// is open on the host's event loop), busy until the controller is gone. Nothing runs on the
// processor once it is gone.
TEST (HostSafetyThreads, ChannelContextsAfterTheComponentIsGone)
{
    if (!hasDisplay())
    {
        std::cout << "No display: the channel contexts were not tried\n";
        return;
    }
    const auto failure = runInChild (
        []
        {
            Module module (bundlePath());
            auto factory = module.factory();

            Instance other (module);
            EditorWindow window;
            if (!window.open (*other.controller.get()))
                return "the window did not open: " + window.failure;
            window.pump (std::chrono::milliseconds (100));

            for (int round = 0; round < 3; ++round)
            {
                auto plugin = std::make_unique<LoosePlugin> (*factory.get());
                plugin->component->terminate();
                plugin->component = {};

                auto listener = plugin->controller.as<Vst::ChannelContext::IInfoListener>();
                if (!listener)
                    return std::string ("the controller takes no channel context");

                std::thread hostThread (
                    [&]
                    {
                        auto* info = new ChannelInfo (u"Vocals", 0xff336699);
                        for (int i = 0; i < 100; ++i)
                            listener->setChannelContextInfos (info);
                        info->release();
                    });
                hostThread.join();
                listener = {};

                plugin->controller->setComponentHandler (nullptr);
                plugin->controller->terminate();
                plugin.reset();

                // The message thread works through what was queued.
                window.pump (std::chrono::milliseconds (200));
            }
            window.close();
            return std::string();
        });
    EXPECT_EQ (failure, "");
}

// Two threads ask one controller for its editor at the same moment, then let go of what they
// got: one editor at most, and both releases are harmless.
TEST (HostSafetyThreads, ConcurrentCreateViewMakesOneEditor)
{
    const auto failure = onNewInstance (
        [] (Instance& plugin)
        {
            Checks checks;

            for (int round = 0; round < 12; ++round)
            {
                std::atomic<int> ready{ 0 };
                IPlugView* views[2]{};
                HostThreads askers (2,
                                    [&] (int t)
                                    {
                                        ++ready;
                                        while (ready < 2)
                                            std::this_thread::yield();
                                        views[t] = plugin.controller->createView (Vst::ViewType::kEditor);
                                    });
                askers.join();

                checks.expect (views[0] != nullptr || views[1] != nullptr, "no view at all");
                checks.expect (views[0] == nullptr || views[1] == nullptr,
                               "two views at once in round " + std::to_string (round));

                std::thread releaser (
                    [&]
                    {
                        if (views[1] != nullptr)
                            views[1]->release();
                    });
                if (views[0] != nullptr)
                    views[0]->release();
                releaser.join();

                // With every view gone, a new one can be made.
                Ref<IPlugView> again (plugin.controller->createView (Vst::ViewType::kEditor));
                checks.expect (static_cast<bool> (again), "no view after the others went");
            }
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}
