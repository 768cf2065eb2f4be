#pragma once

// The module's VST 3 factory as hosts see it: a new factory object on every GetPluginFactory call,
// forwarding to JUCE's factory, wrapping the component and the controller it creates in their
// guards (ComponentGuard.h, ControllerGuard.h), and answering the "Plugin Compatibility Class"
// with an object of its own: listed after JUCE's classes where JUCE's factory does not list it
// itself (JUCE 7.0.5 lists two classes and its SDK has no IPluginCompatibility), and created here
// on every JUCE. The build renames JUCE's own GetPluginFactory on the VST 3
// target (vst3/Vst3Boundary.cmake); the module's entry point is in PluginFactory.cpp.

#include "vst3/Com.h"

namespace quillmere::vst3
{
/** One factory object per GetPluginFactory call: JUCE's classes, then the compatibility class. */
class PluginFactory final : public RefCounted<Steinberg::IPluginFactory3>
{
public:
    /** Takes over one reference to JUCE's factory. */
    explicit PluginFactory (Steinberg::IPluginFactory* juceFactoryIn);
    ~PluginFactory() override;

    bool isValid() const noexcept { return juceFactory != nullptr; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;

    Steinberg::tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo (Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API getClassInfo2 (Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::FIDString cid, Steinberg::FIDString interfaceId,
                                                  void** obj) override;
    Steinberg::tresult PLUGIN_API setHostContext (Steinberg::FUnknown* context) override;

private:
    Steinberg::int32 numJuceClasses() const;

    /** JUCE's answer for JUCE's classes, the compatibility class after them. */
    template <typename Info, typename JuceInfo>
    Steinberg::tresult classInfo (Steinberg::int32 index, Info* info, JuceInfo&& juceInfo);

    /** True when JUCE lists cid as a class of the category given. */
    bool isClassOf (Steinberg::FIDString cid, const char* category);

    Steinberg::IPluginFactory3* juceFactory = nullptr;
    Steinberg::FUnknown* host = nullptr;
    bool addsCompatibilityClass = true;
};
} // namespace quillmere::vst3
