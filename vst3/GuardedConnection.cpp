/*
 * Resolves a connection point to the JUCE object behind it, and keeps the module's mutex-guarded
 * set of live controller addresses.
 */
#include "vst3/GuardedConnection.h"

namespace quillmere::vst3
{
const Steinberg::FUID IGuardedConnection::iid (0x5D0A1F3C, 0x7B2E4C19, 0x9E81A6D4, 0x3C57F20B);

Steinberg::Vst::IConnectionPoint* juceSideOf (Steinberg::Vst::IConnectionPoint* other)
{
    if (other == nullptr)
        return nullptr;

    auto* guarded = queryFrom<IGuardedConnection> (*other);
    if (guarded == nullptr)
        return other;

    auto* inner = guarded->getJuceConnection();
    // queryFrom took a reference, given back only after the guard has answered.
    guarded->release();
    return inner != nullptr ? inner : other;
}

LiveControllers& LiveControllers::ofModule()
{
    static LiveControllers controllers;
    return controllers;
}

void LiveControllers::add (Steinberg::int64 address)
{
    const std::lock_guard<std::mutex> lock (mutex);
    addresses.insert (address);
}

void LiveControllers::remove (Steinberg::int64 address)
{
    // whileLive holds this mutex during its call, so removal waits until that call has finished.
    const std::lock_guard<std::mutex> lock (mutex);
    addresses.erase (address);
}
} // namespace quillmere::vst3
