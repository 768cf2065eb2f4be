// The calls that make, connect and end the plug-in's objects: the set-up a host does first
// (each step sometimes left out), a mid-sequence terminate and initialise, a reconnection, and
// the tear-down in a host's order or a careless one.

#include "Driver.h"

namespace hostfuzz
{
// Runs one set-up step by its number. The steps build on each other: the factory gives the
// component, the component names the controller's class, and connecting needs both. A step whose
// forerunner was left out finds no object and returns without a call.
void Session::setUp (int which)
{
    // The first two (factory and component) are always there; the rest mostly.
    if (which >= 2 && chance (4))
    {
        say ("(set-up step left out)");
        return;
    }

    switch (which)
    {
        case 0:
            say ("GetPluginFactory");
            factory = module->factory();
            expect (static_cast<bool> (factory), "GetPluginFactory gave no factory");
            // This has to run before createComponent(), which passes the componentClass found here
            // to the factory.
            findClasses();
            break;
        case 1:
            createComponent();
            break;
        case 2:
            initialiseComponent();
            break;
        case 3:
            createController();
            break;
        case 4:
            initialiseController();
            break;
        default:
            connect();
            if (auto* controller = anyController())
            {
                // The handler is set before the component's state is handed over, so a controller
                // that reports something while it loads the state already has a handler to call.
                checked ("controller.setComponentHandler(host)",
                         [&] { return controller->setComponentHandler (&host); });
                syncController();
            }
            break;
    }
}

// Copies the class ids the later createInstance calls need. Entries the factory does not answer
// for are passed over, and if two classes share a category the later one wins.
void Session::findClasses()
{
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) != kResultOk)
            continue;
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            std::memcpy (componentClass, info.cid, sizeof (TUID));
        else if (std::strcmp (info.category, testhost::pluginCompatibilityClass) == 0)
            std::memcpy (compatibilityClass, info.cid, sizeof (TUID));
    }
}

// Makes a new component and starts the session's record of it afresh. Every flag reset here
// describes the old object, and keeping one would make process() judge the new object by calls it
// never got.
void Session::createComponent()
{
    if (!factory)
        return;
    void* raw = nullptr;
    checked ("factory.createInstance(component, IComponent)",
             [&] { return factory->createInstance (componentClass, Vst::IComponent::iid, &raw); });
    expect (raw != nullptr, "the factory made no component");
    // The old handles go before the new one is stored, so that index 0 is the object just made.
    componentHandles.clear();
    processorHandles.clear();
    componentHandles.emplace_back (static_cast<Vst::IComponent*> (raw));
    componentIdentity = identityOf (componentHandles[0].get());
    expect (componentIdentity != nullptr, "the component answers no FUnknown");
    auto processor = query<Vst::IAudioProcessor> (componentHandles[0].get());
    expect (static_cast<bool> (processor), "the component is no IAudioProcessor");
    processorHandles.push_back (processor);
    componentInitialised = active = processing = preparedInOrder = false;
    arrangementChanged = false;
    // Two channels each way is the assumption until busArrangements() reads back what the plug-in
    // really has.
    inChannels = outChannels = 2;
    inBusActive = outBusActive = false;
    setupAccepted = false;
}

void Session::initialiseComponent()
{
    if (auto* component = anyComponent())
    {
        const auto withContext = chance (95);
        const auto r = checked (
            std::string ("component.initialize(") + (withContext ? "host" : "null") + ")", [&]
            { return component->initialize (withContext ? static_cast<Vst::IHostApplication*> (&host) : nullptr); });
        // A success is kept: if the first initialize is accepted and a second one refused, the
        // component still counts as initialised.
        componentInitialised = componentInitialised || r == kResultOk;
    }
}

// Asks the component for its controller's class, so a component has to exist. If it names none,
// the handles and flags of the controller stay as they were.
void Session::createController()
{
    if (!factory || componentHandles.empty())
        return;
    TUID controllerClass{};
    if (checked ("component.getControllerClassId",
                 [&] { return componentHandles[0]->getControllerClassId (controllerClass); })
        != kResultOk)
        return;
    void* raw = nullptr;
    checked ("factory.createInstance(controller, IEditController)",
             [&] { return factory->createInstance (controllerClass, Vst::IEditController::iid, &raw); });
    expect (raw != nullptr, "the factory made no controller");
    controllerHandles.clear();
    controllerHandles.emplace_back (static_cast<Vst::IEditController*> (raw));
    // The identity is taken from the first handle and serves queryInterfaces() as the measure for
    // whatever is later reached from the controller.
    controllerIdentity = identityOf (controllerHandles[0].get());
    controllerInitialised = controllerTerminated = false;
}

void Session::initialiseController()
{
    if (auto* controller = anyController())
    {
        const auto r = checked ("controller.initialize(host)",
                                [&] { return controller->initialize (static_cast<Vst::IHostApplication*> (&host)); });
        // As with the component, a refused repeat does not undo an earlier success.
        controllerInitialised = controllerInitialised || r == kResultOk;
    }
}

// Fetches both connection points anew from the first handles and introduces each side to the
// other. If one side has no IConnectionPoint, neither call is made.
void Session::connect()
{
    if (componentHandles.empty() || controllerHandles.empty())
        return;
    componentPoint = query<Vst::IConnectionPoint> (componentHandles[0].get());
    controllerPoint = query<Vst::IConnectionPoint> (controllerHandles[0].get());
    if (componentPoint && controllerPoint)
    {
        checked ("component.connect(controller)", [&] { return componentPoint->connect (controllerPoint.get()); });
        checked ("controller.connect(component)", [&] { return controllerPoint->connect (componentPoint.get()); });
        // This records that both calls were made, whatever the plug-in answered, so that a
        // matching disconnect follows later.
        connected = true;
    }
}

// Undoes connect() in the same order, component first. The two points stay held afterwards, so
// they still keep references to the plug-in until connect() replaces them or tearDown() clears
// them.
void Session::disconnect()
{
    if (componentPoint && controllerPoint)
    {
        checked ("component.disconnect(controller)",
                 [&] { return componentPoint->disconnect (controllerPoint.get()); });
        checked ("controller.disconnect(component)",
                 [&] { return controllerPoint->disconnect (componentPoint.get()); });
    }
    connected = false;
}

// Gives the controller the component's present state, as a host does after connecting the two.
// Without a controller or a snapshot there is nothing to hand over.
void Session::syncController()
{
    auto* controller = anyController();
    const auto current = snapshot();
    if (controller == nullptr || !current)
        return;
    auto* stream = new HostStream (*current);
    checked ("controller.setComponentState(current)", [&] { return controller->setComponentState (stream); });
    // This gives up the host's own reference from new. By the rules of reference counting, a
    // controller that wants the stream for longer has to have added one of its own.
    stream->release();
}

// Ends or initialises one of the two objects in the middle of a sequence. The last two cases call
// initialize whatever state the object is in, so it may well be a second time.
void Session::lifecycle()
{
    switch (below (4))
    {
        case 0:
            if (auto* component = anyComponent())
            {
                // The flags fall only if terminate was accepted. setupAccepted is left alone, so a
                // later process() still takes its sizes from the last setup.
                if (checked ("component.terminate", [&] { return component->terminate(); }) == kResultOk)
                    componentInitialised = active = processing = preparedInOrder = false;
                // About half the time the component stays terminated, and the calls that follow
                // reach it in that state.
                if (chance (50))
                    initialiseComponent();
            }
            break;
        case 1:
            if (auto* controller = anyController())
            {
                // The views belong to the controller, so with "view-teardown" avoided they have to
                // go before it is terminated.
                if (avoids ("view-teardown") && !views.empty())
                {
                    say ("release every view");
                    views.clear();
                }
                checked ("controller.terminate", [&] { return controller->terminate(); });
                // Unlike for the component, the controller counts as terminated whatever it
                // answered.
                controllerInitialised = false;
                controllerTerminated = true;
                if (chance (50))
                    initialiseController();
            }
            break;
        case 2:
            initialiseComponent();
            break;
        default:
            initialiseController();
            break;
    }
}

// When already connected this may also call connect() again, so the plug-in can meet a second
// connect with no disconnect between.
void Session::reconnect()
{
    if (connected && chance (60))
        disconnect();
    else
        connect();
}

// Collects the tear-down as a list of steps, shuffles it for a careless host, puts the release of
// the views in, and then runs it.
void Session::tearDown()
{
    // Each step looks at the handles and flags when it runs, not when the list is built. In a
    // shuffled order the component may be released first, and its terminate step then finds no
    // handle and makes no call.
    std::vector<std::function<void()>> steps{
        [&]
        {
            // Processing is stopped before the component is deactivated, the reverse of how a host
            // starts them.
            if (processing && !processorHandles.empty())
                checked ("processor.setProcessing(false)", [&] { return processorHandles[0]->setProcessing (false); });
            if (active && !componentHandles.empty())
                checked ("component.setActive(false)", [&] { return componentHandles[0]->setActive (false); });
        },
        [&]
        {
            if (connected)
                disconnect();
        },
        [&]
        {
            if (!controllerHandles.empty())
            {
                checked ("controller.setComponentHandler(null)",
                         [&] { return controllerHandles[0]->setComponentHandler (nullptr); });
                checked ("controller.terminate", [&] { return controllerHandles[0]->terminate(); });
            }
        },
        [&]
        {
            if (!componentHandles.empty())
                checked ("component.terminate", [&] { return componentHandles[0]->terminate(); });
        },
        [&]
        {
            say ("release every held interface");
            held.clear();
        },
        [&]
        {
            say ("release the controller");
            // The connection point is a reference to the controller too, so clearing the handles
            // alone would keep the object alive.
            controllerPoint = {};
            controllerHandles.clear();
        },
        [&]
        {
            say ("release the component");
            componentPoint = {};
            processorHandles.clear();
            componentHandles.clear();
        },
        [&]
        {
            say ("release the factory");
            factory = {};
        },
    };

    const bool hostOrder = chance (60);
    if (!hostOrder)
        std::shuffle (steps.begin(), steps.end(), random);

    const auto releaseViews = [&]
    {
        say ("release every view");
        views.clear();
    };
    // A host's order releases the views first. Otherwise they may land anywhere: with eight steps
    // the draw is from 0 to 8, where 0 is before the first step and 8 after the last.
    if (avoids ("view-teardown") || hostOrder || chance (50))
        steps.insert (steps.begin(), releaseViews);
    else
        steps.insert (steps.begin() + below (static_cast<int> (steps.size()) + 1), releaseViews);

    // Logged before the first step, so the trace names the order even if a step does not return.
    say (hostOrder ? "tear down in a host's order" : "tear down in a careless order");
    for (auto& s : steps)
        s();

    // Some hosts unload the library at the end; a view still held then is released after.
    if (chance (20) && (hostOrder || !avoids ("unload-after-leak")))
    {
        say ("unload the module (ModuleExit, dlclose)");
        module.reset();
    }
}
} // namespace hostfuzz
