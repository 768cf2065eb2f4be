// Messages between the plug-in's halves under careless hosts, through the built bundle: hosts
// that connect them through proxies of their own, and messages that name forged pointers.

#include "HostSafety.h"

namespace testhost::safety
{
namespace
{
// Hosts that connect the two halves through proxies of their own (as the SDK's hosting code
// does): the controller still finds the component, by the message JUCE sends through the proxy.
TEST_F (HostSafety, ControllerFindsTheComponentThroughAHostsConnectionProxy)
{
    const auto failure = runInChild (
        []
        {
            Module module (bundlePath());
            MessagingHost host;
            auto component = createOfCategory<Vst::IComponent> (module, kVstAudioEffectClass);
            auto controller = createOfCategory<Vst::IEditController> (module, kVstComponentControllerClass);
            if (!component || !controller)
                return std::string ("cannot create the plug-in");
            component->initialize (static_cast<Vst::IHostApplication*> (&host));
            controller->initialize (static_cast<Vst::IHostApplication*> (&host));

            ProxiedConnection connection (component.as<Vst::IConnectionPoint>(),
                                          controller.as<Vst::IConnectionPoint>());

            Checks checks;
            checks.expect (connection.toComponent->messages > 0, "the controller sent no message");
            checks.expect (controller->getParameterCount() == 4,
                           "the controller found no processor: " + std::to_string (controller->getParameterCount())
                               + " parameters");

            connection.disconnect();
            controller->terminate();
            component->terminate();
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

// A message naming the controller by a pointer a host forged: refused, and the pair still works
// once connected again.
TEST_F (HostSafety, NotifyWithAForgedControllerPointerIsRefused)
{
    const CallCase cases[]{
        { "notify with a forged controller pointer after disconnect",
          [] (Module&, Instance& plugin, Checks& checks)
          {
              auto component = plugin.component.as<Vst::IConnectionPoint>();
              auto controller = plugin.controller.as<Vst::IConnectionPoint>();
              component->disconnect (controller.get());
              controller->disconnect (component.get());
              for (const int64 forged : { int64{ 1 }, int64{ 0x1234 }, int64{ -8 } })
              {
                  Ref<HostMessage> message (new HostMessage());
                  message->setMessageID ("test");
                  message->getAttributes()->setInt ("JuceVST3EditController", forged);
                  checks.expect (component->notify (message.get()) != kResultOk, "forged pointer taken");
              }
              // Connected again, the pair still works as one plug-in.
              component->connect (controller.get());
              controller->connect (component.get());
              checks.expect (plugin.activate (48000.0, 64), "activate after");
          } },
    };
    runCallCases (cases);
}
} // namespace
} // namespace testhost::safety
