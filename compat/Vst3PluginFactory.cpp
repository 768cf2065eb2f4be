// The module's VST 3 factory as hosts see it on JUCE older than 7.0.9.
//
// JUCE 7.0.5's client hands every GetPluginFactory caller the same shared factory, which lists two
// classes (component and controller). Hosts must see what JUCE 7.0.9 gives them: a new factory
// object on every call, listing a third class, the "Plugin Compatibility Class", whose object
// answers the compatibility query with the JSON array of the older plug-ins this one replaces
// (none: "[]"). The build renames JUCE's GetPluginFactory on the VST 3 target (a compile
// definition, see compat/Vst3Bridges.cmake); the GetPluginFactory below is the module's entry
// point, and each factory it returns forwards to JUCE's and adds the third class. The component and
// the controller it creates are wrapped in the guards of compat/Vst3Component.h and
// compat/Vst3Controller.h.

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_VERSION < 0x070009

    #ifndef GetPluginFactory
        #error "The VST 3 target must rename JUCE's GetPluginFactory (see compat/Vst3Bridges.cmake)"
    #endif

    #define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
    #include <juce_audio_processors/format_types/juce_VST3Headers.h>
    #undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

    #include <atomic>
    #include <cstring>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

    #include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

    #include "compat/Vst3Component.h"
    #include "compat/Vst3Controller.h"

namespace quillmere::compat
{
using namespace Steinberg;

/** JUCE's own factory (GetPluginFactory is JUCE's renamed entry point in this file). */
static IPluginFactory* getJuceFactory() { return GetPluginFactory(); }

/** The compatibility interface of VST 3 SDK 3.7.5 and later, which JUCE 7.0.5's SDK lacks. */
class IPluginCompatibility : public FUnknown
{
public:
    /** Writes the UTF-8 JSON compatibility list to the stream. */
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;
};

static const TUID pluginCompatibilityIid = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);

static constexpr const char* pluginCompatibilityClass = "Plugin Compatibility Class";

/** The compatibility class: words 1 and 2 fixed, then the manufacturer and plug-in codes. */
static const TUID compatibilityClassId =
    INLINE_UID (0xABCDEF01, 0xC0DEF00D, JucePlugin_ManufacturerCode, JucePlugin_PluginCode);

static bool sameId (const void* a, const void* b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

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
        if (sameId (queried, pluginCompatibilityIid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
            return answer (this, obj);

        *obj = nullptr;
        return kNoInterface;
    }
};

//==============================================================================
/** One factory object per GetPluginFactory call: JUCE's classes, then the compatibility class. */
class PluginFactory final : public RefCounted<IPluginFactory3>
{
public:
    /** Takes over one reference to JUCE's factory. */
    explicit PluginFactory (IPluginFactory* juceFactoryIn)
    {
        juceFactoryIn->queryInterface (IPluginFactory3::iid, reinterpret_cast<void**> (&juceFactory));
        juceFactoryIn->release();
        jassert (juceFactory != nullptr);

        // A JUCE between 7.0.5 and 7.0.9 may list the compatibility class itself.
        if (juceFactory != nullptr)
            for (int32 i = 0; i < juceFactory->countClasses(); ++i)
                if (PClassInfo info; juceFactory->getClassInfo (i, &info) == kResultOk)
                    addsCompatibilityClass &= std::strcmp (info.category, pluginCompatibilityClass) != 0;
    }

    ~PluginFactory() override
    {
        if (host != nullptr)
            host->release();
        if (juceFactory != nullptr)
            juceFactory->release();
    }

    bool isValid() const noexcept { return juceFactory != nullptr; }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        for (const auto* known : { &IPluginFactory3::iid, &IPluginFactory2::iid, &IPluginFactory::iid, &FUnknown::iid })
            if (FUnknownPrivate::iidEqual (queried, known->toTUID()))
                return answer (this, obj);

        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return juceFactory->getFactoryInfo (info); }

    int32 PLUGIN_API countClasses() override { return numJuceClasses() + (addsCompatibilityClass ? 1 : 0); }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        return classInfo (index, info, [&] { return juceFactory->getClassInfo (index, info); });
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return classInfo (index, info, [&] { return juceFactory->getClassInfo2 (index, info); });
    }

    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return classInfo (index, info, [&] { return juceFactory->getClassInfoUnicode (index, info); });
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;

        if (cid == nullptr || interfaceId == nullptr)
            return kInvalidArgument;

        if (addsCompatibilityClass && sameId (cid, compatibilityClassId))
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
            return handOut (static_cast<Vst::IEditController*> (ControllerGuard::wrap (controller, classId)),
                            interfaceId, obj);
        }

        if (!isClassOf (cid, kVstAudioEffectClass))
            return juceFactory->createInstance (cid, interfaceId, obj);

        Vst::IComponent* component = nullptr;
        const auto result =
            juceFactory->createInstance (cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        if (result != kResultOk || component == nullptr)
            return result;

        if (auto* guarded = ComponentGuard::wrap (component))
            return handOut (static_cast<Vst::IComponent*> (guarded), interfaceId, obj);

        return kNoInterface;
    }

    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        if (context != nullptr)
            context->addRef();
        if (host != nullptr)
            host->release();
        host = context;

        return juceFactory->setHostContext (context);
    }

private:
    int32 numJuceClasses() const { return juceFactory->countClasses(); }

    /** JUCE's answer for JUCE's classes, the compatibility class after them. */
    template <typename Info, typename JuceInfo>
    tresult classInfo (int32 index, Info* info, JuceInfo&& juceInfo)
    {
        if (info == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;

        if (index < numJuceClasses())
            return juceInfo();

        fillCompatibilityClassInfo (*info);
        return kResultOk;
    }

    static PClassInfo2 compatibilityClassInfo()
    {
        return PClassInfo2 (compatibilityClassId, PClassInfo::kManyInstances, pluginCompatibilityClass, JucePlugin_Name,
                            0, "", JucePlugin_Manufacturer, JucePlugin_VersionString, kVstVersionString);
    }

    static void fillCompatibilityClassInfo (PClassInfo& info)
    {
        const auto full = compatibilityClassInfo();
        info = PClassInfo (full.cid, full.cardinality, full.category, full.name);
    }

    static void fillCompatibilityClassInfo (PClassInfo2& info) { info = compatibilityClassInfo(); }

    static void fillCompatibilityClassInfo (PClassInfoW& info) { info.fromAscii (compatibilityClassInfo()); }

    /** True when JUCE lists cid as a class of the category given. */
    bool isClassOf (FIDString cid, const char* category)
    {
        for (int32 i = 0; i < numJuceClasses(); ++i)
        {
            PClassInfo info;
            if (juceFactory->getClassInfo (i, &info) == kResultOk && sameId (info.cid, cid))
                return std::strcmp (info.category, category) == 0;
        }
        return false;
    }

    static tresult handOut (FUnknown* created, FIDString interfaceId, void** obj)
    {
        TUID wanted;
        std::memcpy (wanted, interfaceId, sizeof (TUID));
        const auto result = created->queryInterface (wanted, obj);
        created->release();
        return result;
    }

    IPluginFactory3* juceFactory = nullptr;
    FUnknown* host = nullptr;
    bool addsCompatibilityClass = true;
};
} // namespace quillmere::compat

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
    auto* juceFactory = quillmere::compat::getJuceFactory();
    if (juceFactory == nullptr)
        return nullptr;

    auto* factory = new quillmere::compat::PluginFactory (juceFactory);
    if (!factory->isValid())
    {
        factory->release();
        return nullptr;
    }
    return factory;
}

#endif
