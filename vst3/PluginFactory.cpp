#include "vst3/PluginFactory.h"

#include "vst3/ComponentGuard.h"
#include "vst3/ControllerGuard.h"

#include "compat/PluginCompatibilityInterface.h"

#include "QuillmereIdentity.h"

#include <cstring>

#ifndef GetPluginFactory
    #error "The VST 3 target must rename JUCE's GetPluginFactory (see vst3/Vst3Boundary.cmake)"
#endif

#if QUILLMERE_DECLARES_PLUGIN_COMPATIBILITY
namespace Steinberg
{
DEF_CLASS_IID (IPluginCompatibility)
}
#endif

namespace quillmere::vst3
{
using namespace Steinberg;

namespace
{
/** JUCE's own factory (GetPluginFactory is JUCE's renamed entry point in this file). */
IPluginFactory* getJuceFactory() { return GetPluginFactory(); }

constexpr const char* pluginCompatibilityClass = "Plugin Compatibility Class";

/** The compatibility class: the build's two fixed first words, then the manufacturer and plug-in
    codes. */
const TUID compatibilityClassId = INLINE_UID (quillmere::identity::compatibilityClassFirstWords[0],
                                              quillmere::identity::compatibilityClassFirstWords[1],
                                              JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

bool sameId (const void* a, const void* b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

//==============================================================================
/** Answers the host's compatibility query: the plug-in declares no older plug-in it replaces. */
class PluginCompatibility final : public RefCounted<IPluginCompatibility>
{
public:
    tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;

        // The answer is the same for every instance, so no processor is made for it, and no part
        // of JUCE is started or shut down: hosts ask on any thread, also while the message
        // thread opens editors, and a processor made and destroyed here would start and stop
        // JUCE's timers under the editor's feet.
        static constexpr char json[] = "[]";
        return noThrow ([&]
                        { return stream->write (const_cast<char*> (json), static_cast<int32> (sizeof (json) - 1)); });
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        return answerQuery (queried, obj, { entryFor<FUnknown> (this), entryFor<IPluginCompatibility> (this) });
    }
};

PClassInfo2 compatibilityClassInfo()
{
    return PClassInfo2 (compatibilityClassId, PClassInfo::kManyInstances, pluginCompatibilityClass, JucePlugin_Name, 0,
                        "", JucePlugin_Manufacturer, JucePlugin_VersionString, kVstVersionString);
}

void fillCompatibilityClassInfo (PClassInfo& info)
{
    const auto full = compatibilityClassInfo();
    info = PClassInfo (full.cid, full.cardinality, full.category, full.name);
}

void fillCompatibilityClassInfo (PClassInfo2& info) { info = compatibilityClassInfo(); }

void fillCompatibilityClassInfo (PClassInfoW& info) { info.fromAscii (compatibilityClassInfo()); }

tresult handOut (FUnknown* created, FIDString interfaceId, void** obj)
{
    TUID wanted;
    std::memcpy (wanted, interfaceId, sizeof (TUID));
    const auto result = created->queryInterface (wanted, obj);
    created->release();
    return result;
}
} // namespace

//==============================================================================
PluginFactory::PluginFactory (IPluginFactory* juceFactoryIn)
{
    juceFactory = queryFrom<IPluginFactory3> (*juceFactoryIn);
    juceFactoryIn->release();
    jassert (juceFactory != nullptr);

    // Where JUCE's factory lists the compatibility class itself, it answers for it.
    if (juceFactory != nullptr)
        for (int32 i = 0; i < juceFactory->countClasses(); ++i)
            if (PClassInfo info; juceFactory->getClassInfo (i, &info) == kResultOk)
                addsCompatibilityClass &= std::strcmp (info.category, pluginCompatibilityClass) != 0;
}

PluginFactory::~PluginFactory() { releaseAll ({ host, juceFactory }); }

tresult PLUGIN_API PluginFactory::queryInterface (const TUID queried, void** obj)
{
    return answerQuery (queried, obj,
                        { entryFor<FUnknown> (this), entryFor<IPluginFactory> (this), entryFor<IPluginFactory2> (this),
                          entryFor<IPluginFactory3> (this) });
}

tresult PLUGIN_API PluginFactory::getFactoryInfo (PFactoryInfo* info) { return juceFactory->getFactoryInfo (info); }

int32 PLUGIN_API PluginFactory::countClasses() { return numJuceClasses() + (addsCompatibilityClass ? 1 : 0); }

tresult PLUGIN_API PluginFactory::getClassInfo (int32 index, PClassInfo* info)
{
    return classInfo (index, info, [&] { return juceFactory->getClassInfo (index, info); });
}

tresult PLUGIN_API PluginFactory::getClassInfo2 (int32 index, PClassInfo2* info)
{
    return classInfo (index, info, [&] { return juceFactory->getClassInfo2 (index, info); });
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode (int32 index, PClassInfoW* info)
{
    return classInfo (index, info, [&] { return juceFactory->getClassInfoUnicode (index, info); });
}

tresult PLUGIN_API PluginFactory::createInstance (FIDString cid, FIDString interfaceId, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    *obj = nullptr;

    if (cid == nullptr || interfaceId == nullptr)
        return kInvalidArgument;

    // The compatibility object is always ours, also where JUCE lists the class itself: JUCE's
    // writes through a null stream, and makes and destroys a whole processor, with JUCE's
    // start-up and shut-down, on whatever thread the host asks from. Ours gives the same answer.
    if (sameId (cid, compatibilityClassId))
        return handOut (new PluginCompatibility(), interfaceId, obj);

    // JUCE's factory is shared by every factory object of the module; each keeps its own host.
    juceFactory->setHostContext (host);

    if (isClassOf (cid, kVstComponentControllerClass))
    {
        Vst::IEditController* controller = nullptr;
        const auto result =
            juceFactory->createInstance (cid, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
        if (result != kResultOk || controller == nullptr)
            return result;

        TUID classId;
        std::memcpy (classId, cid, sizeof (TUID));
        return handOut (static_cast<Vst::IEditController*> (ControllerGuard::wrap (controller, classId)), interfaceId,
                        obj);
    }

    if (!isClassOf (cid, kVstAudioEffectClass))
        return juceFactory->createInstance (cid, interfaceId, obj);

    Vst::IComponent* component = nullptr;
    const auto result = juceFactory->createInstance (cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    if (result != kResultOk || component == nullptr)
        return result;

    if (auto* guarded = ComponentGuard::wrap (component))
        return handOut (static_cast<Vst::IComponent*> (guarded), interfaceId, obj);

    return kNoInterface;
}

tresult PLUGIN_API PluginFactory::setHostContext (FUnknown* context)
{
    if (context != nullptr)
        context->addRef();
    if (host != nullptr)
        host->release();
    host = context;

    return juceFactory->setHostContext (context);
}

int32 PluginFactory::numJuceClasses() const { return juceFactory->countClasses(); }

template <typename Info, typename JuceInfo>
tresult PluginFactory::classInfo (int32 index, Info* info, JuceInfo&& juceInfo)
{
    if (info == nullptr || index < 0 || index >= countClasses())
        return kInvalidArgument;

    if (index < numJuceClasses())
        return juceInfo();

    fillCompatibilityClassInfo (*info);
    return kResultOk;
}

bool PluginFactory::isClassOf (FIDString cid, const char* category)
{
    for (int32 i = 0; i < numJuceClasses(); ++i)
    {
        PClassInfo info;
        if (juceFactory->getClassInfo (i, &info) == kResultOk && sameId (info.cid, cid))
            return std::strcmp (info.category, category) == 0;
    }
    return false;
}
} // namespace quillmere::vst3

#undef GetPluginFactory

//==============================================================================
// The module's entry point: a new factory object for every call, carrying one reference.
#if JUCE_WINDOWS
  // The SDK's export mark is empty on this target (compat/windows-exports).
    #define QUILLMERE_VST3_ENTRY_POINT extern "C" __declspec(dllexport)
#else
    #define QUILLMERE_VST3_ENTRY_POINT extern "C" SMTG_EXPORT_SYMBOL
#endif

QUILLMERE_VST3_ENTRY_POINT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    auto* juceFactory = quillmere::vst3::getJuceFactory();
    if (juceFactory == nullptr)
        return nullptr;

    auto* factory = new quillmere::vst3::PluginFactory (juceFactory);
    if (!factory->isValid())
    {
        factory->release();
        return nullptr;
    }
    return factory;
}
