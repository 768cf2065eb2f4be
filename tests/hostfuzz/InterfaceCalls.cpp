// Interfaces reached through other interfaces (each leading back to one object), held and
// released by the host, and the factory's calls.

#include "Driver.h"

namespace hostfuzz
{
// Draws one origin from everything the session can reach and asks it for one interface out of
// queriedIids(). An accepted answer goes into held and can be the origin of a later query, so the
// paths grow longer until releaseHeld() or tearDown() drops them.
void Session::queryInterfaces()
{
    struct Origin
    {
        FUnknown* object;
        Owner owner;
        std::string name;
    };
    std::vector<Origin> origins;
    if (auto* c = anyComponent())
        origins.push_back ({ c, Owner::component, "component" });
    if (auto* p = anyProcessor())
        origins.push_back ({ p, Owner::component, "processor" });
    if (auto* e = anyController())
        origins.push_back ({ e, Owner::controller, "controller" });
    if (!avoids ("identity"))
        for (auto& h : held)
            origins.push_back ({ h.object.get(), h.owner, h.what });
    if (origins.empty())
        return;

    const auto& origin = origins[static_cast<size_t> (below (static_cast<int> (origins.size())))];
    const auto& iid = queriedIids()[static_cast<size_t> (below (static_cast<int> (queriedIids().size())))];
    // The pointer starts as address 1, which is not read through. A refused call that leaves it
    // untouched is then told apart from one that sets it to null, as the check after a refusal
    // demands.
    auto* result = reinterpret_cast<FUnknown*> (std::uintptr_t{ 0x1 });
    const auto r = checked (origin.name + ".queryInterface(" + iid.name + ")", [&]
                            { return origin.object->queryInterface (*iid.iid, reinterpret_cast<void**> (&result)); });
    if (r != kResultOk)
    {
        expect (result == nullptr, "a refused queryInterface left the host's pointer set");
        return;
    }
    expect (result != nullptr, "queryInterface answered kResultOk with no object");
    Ref<FUnknown> object (result);

    // The processor is entered with Owner::component, so whatever is reached through it has to
    // lead back to the same FUnknown as the component itself.
    const auto* identity = origin.owner == Owner::component ? componentIdentity : controllerIdentity;
    if (!avoids ("identity"))
        expect (identityOf (object.get()) == identity,
                origin.name + "'s " + iid.name + " is another object (its FUnknown differs)");

    // The path is kept as the name: a query from "component" for X is held as "component.X", and
    // one from there for Y is logged and held as "component.X.Y".
    const auto via = origin.name + "." + iid.name;
    if (!avoids ("identity") && origin.owner == Owner::component)
    {
        // The ids are compared by address, not by their sixteen bytes, so a list entry that points
        // to a copy of an id would not match here. New handles are appended, which leaves index 0
        // to the object createComponent() stored and tearDown() uses.
        if (iid.iid == &Vst::IComponent::iid.toTUID())
            componentHandles.emplace_back (query<Vst::IComponent> (object.get()));
        else if (iid.iid == &Vst::IAudioProcessor::iid.toTUID())
            processorHandles.emplace_back (query<Vst::IAudioProcessor> (object.get()));
    }
    if (!avoids ("identity") && origin.owner == Owner::controller && iid.iid == &Vst::IEditController::iid.toTUID())
        controllerHandles.emplace_back (query<Vst::IEditController> (object.get()));

    held.push_back ({ object, origin.owner, via });
}

// Drops one held interface at a random place in the list, so references end in another order than
// they were taken.
void Session::releaseHeld()
{
    if (held.empty())
        return;
    const auto at = static_cast<size_t> (below (static_cast<int> (held.size())));
    // The name is logged first because it goes away with the entry.
    say ("release " + held[at].what);
    held.erase (held.begin() + static_cast<std::ptrdiff_t> (at));
}

void Session::factoryCalls()
{
    if (!factory)
        return;
    const auto index = pick<int32> ({ 0, 1, 2, 3, -1, 1000 });
    PFactoryInfo info{};
    checked ("factory.getFactoryInfo", [&] { return factory->getFactoryInfo (&info); });
    const auto count = factory->countClasses();
    PClassInfo classInfo{};
    const auto r = checked ("factory.getClassInfo(" + std::to_string (index) + ")",
                            [&] { return factory->getClassInfo (index, &classInfo); });
    // With three classes listed, 0 to 2 may be answered, while 3, -1 and 1000 must be refused. A
    // refusal of a listed index is not judged by this check.
    if (index < 0 || index >= count)
        expect (r != kResultOk, "getClassInfo answered for a class that is not there");
    if (auto factory2 = query<IPluginFactory2> (factory.get()))
    {
        PClassInfo2 info2{};
        checked ("factory.getClassInfo2(" + std::to_string (index) + ")",
                 [&] { return factory2->getClassInfo2 (index, &info2); });
    }
    if (auto factory3 = query<IPluginFactory3> (factory.get()))
    {
        PClassInfoW infoW{};
        checked ("factory.getClassInfoUnicode(" + std::to_string (index) + ")",
                 [&] { return factory3->getClassInfoUnicode (index, &infoW); });
    }

    switch (below (4))
    {
        case 0:
        {
            // As in queryInterfaces(), the non-null start value shows whether the factory cleared
            // the pointer when it refused.
            void* raw = reinterpret_cast<void*> (std::uintptr_t{ 0x1 });
            const TUID bogus = INLINE_UID (1, 2, 3, 4);
            const auto created = checked ("factory.createInstance(bogus class)",
                                          [&] { return factory->createInstance (bogus, Vst::IComponent::iid, &raw); });
            expect (created != kResultOk && raw == nullptr, "the factory made an object of a class it does not list");
            break;
        }
        case 1:
        {
            void* raw = nullptr;
            const auto created =
                checked ("factory.createInstance(component, IEditController)",
                         [&] { return factory->createInstance (componentClass, Vst::IEditController::iid, &raw); });
            // Either answer is accepted here. If an object was made, the host owns a reference to
            // it and gives it back at once, or the object would leak.
            if (created == kResultOk && raw != nullptr)
                static_cast<FUnknown*> (raw)->release();
            break;
        }
        case 2:
        {
            void* raw = nullptr;
            // The call comes first in the condition, since raw is filled by it. A plug-in that
            // makes no such object is simply skipped.
            if (checked (
                    "factory.createInstance(compatibility)", [&]
                    { return factory->createInstance (compatibilityClass, testhost::IPluginCompatibility::iid, &raw); })
                    == kResultOk
                && raw != nullptr)
            {
                Ref<testhost::IPluginCompatibility> compatibility (static_cast<testhost::IPluginCompatibility*> (raw));
                Ref<HostStream> json (new HostStream());
                // The list is compared byte by byte: exactly the two characters [], so even a
                // space or a line end would fail the check.
                if (checked ("compatibility.getCompatibilityJSON",
                             [&] { return compatibility->getCompatibilityJSON (json.get()); })
                    == kResultOk)
                    expect (json->data() == Bytes{ '[', ']' }, "the compatibility list is not []");
                checked ("compatibility.getCompatibilityJSON(null)",
                         [&] { return compatibility->getCompatibilityJSON (nullptr); });
            }
            break;
        }
        default:
            say ("GetPluginFactory (again)");
            // The new factory is fetched before the assignment replaces the old one, and the calls
            // that follow go through it.
            factory = module->factory();
            expect (static_cast<bool> (factory), "GetPluginFactory gave no factory");
            break;
    }
}
} // namespace hostfuzz
