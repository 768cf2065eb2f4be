#pragma once

// The VST 3 SDK's IPluginCompatibility (SDK 3.7.5 and later), by which a plug-in names the older
// plug-ins it replaces. JUCE 7.0.9's SDK declares it, and JUCE's client defines its identifier;
// the SDK of JUCE 7.0.5 lacks it, and it is declared here under the SDK's own name, so that hosts
// and the plug-in mean the same type. QUILLMERE_DECLARES_PLUGIN_COMPATIBILITY says which: where it
// is 1, whoever uses the interface defines its identifier (DEF_CLASS_IID) once.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>

#if __has_include(<pluginterfaces/base/iplugincompatibility.h>)
    #include <pluginterfaces/base/iplugincompatibility.h>
    #define QUILLMERE_DECLARES_PLUGIN_COMPATIBILITY 0
#else
    #define QUILLMERE_DECLARES_PLUGIN_COMPATIBILITY 1

namespace Steinberg
{
class IPluginCompatibility : public FUnknown
{
public:
    /** Writes the UTF-8 JSON compatibility list to the stream. */
    virtual tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) = 0;

    static const FUID iid;
};

DECLARE_CLASS_IID (IPluginCompatibility, 0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6)
} // namespace Steinberg
#endif
