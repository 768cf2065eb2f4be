#pragma once

// What the host boundary (vst3/) relies on inside JUCE's VST 3 client, in one place: the VST 3 SDK
// headers as JUCE's client includes them, the plug-in's creation function, and the names JUCE's
// client gives things that its own objects exchange. A JUCE whose client differs here fails to
// build or fails the host-boundary tests, not silently.

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

namespace quillmere::compat::juceClient
{
/** The integer attribute of the message by which JUCE's edit controller announces itself to
    JUCE's component: the controller's address, which the component dereferences. */
inline constexpr const char* controllerAddressAttribute = "JuceVST3EditController";

/** JUCE's controller answers a query for its own class identifier with itself: the address it
    announces. */
inline void* selfOf (Steinberg::FUnknown& controller, const Steinberg::TUID classId)
{
    void* self = nullptr;
    if (controller.queryInterface (classId, &self) != Steinberg::kResultOk || self == nullptr)
        return nullptr;
    controller.release(); // the reference the query handed out, on the same object
    return self;
}
} // namespace quillmere::compat::juceClient
