/*
 * Presents a host's parameter changes with non-finite point values hidden and the queue and point
 * counts clamped. getParameterData points the one Queue member at the host's queue, and reads then
 * go through Queue::getPoint, while additions pass straight to the host.
 */
#include "vst3/FiniteParameterChanges.h"

#include <cmath>

namespace quillmere::vst3
{
Steinberg::int32 PLUGIN_API FiniteParameterChanges::getParameterCount()
{
    return juce::jlimit (Steinberg::int32{ 0 }, maxQueues, host->getParameterCount());
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API FiniteParameterChanges::getParameterData (Steinberg::int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    // The same Queue object is handed out each time, so a pointer from an earlier call now reads
    // the newly chosen queue. Callers must finish with one queue before asking for the next.
    queue.host = host->getParameterData (index);
    return queue.host != nullptr ? &queue : nullptr;
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API
FiniteParameterChanges::addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index)
{
    return host->addParameterData (id, index);
}

Steinberg::tresult PLUGIN_API FiniteParameterChanges::queryInterface (const Steinberg::TUID queried, void** obj)
{
    return answerQuery (queried, obj,
                        { entryFor<Steinberg::FUnknown, Steinberg::Vst::IParameterChanges> (this),
                          entryFor<Steinberg::Vst::IParameterChanges> (this) });
}

//==============================================================================
Steinberg::Vst::ParamID PLUGIN_API FiniteParameterChanges::Queue::getParameterId() { return host->getParameterId(); }

Steinberg::int32 PLUGIN_API FiniteParameterChanges::Queue::getPointCount()
{
    // A negative count from the host becomes 0, and getPoint checks its index against this clamped
    // count.
    return juce::jlimit (Steinberg::int32{ 0 }, maxPoints, host->getPointCount());
}

Steinberg::tresult PLUGIN_API FiniteParameterChanges::Queue::getPoint (Steinberg::int32 index,
                                                                       Steinberg::int32& sampleOffset,
                                                                       Steinberg::Vst::ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return Steinberg::kResultFalse;

    // A non-finite point is replaced by the nearest finite one before it, offset included, so the
    // indices and count stay unchanged. With values 0.2, NaN and 0.7, index 1 yields the 0.2 of
    // index 0 again. If no earlier point is finite, the result is kResultFalse and the outputs
    // stay untouched.
    for (auto i = index; i >= 0; --i)
    {
        Steinberg::int32 offset = 0;
        Steinberg::Vst::ParamValue pointValue = 0.0;
        const auto result = host->getPoint (i, offset, pointValue);

        if (result != Steinberg::kResultTrue)
            return result;

        if (std::isfinite (pointValue))
        {
            sampleOffset = offset;
            value = pointValue;
            return Steinberg::kResultTrue;
        }
    }
    return Steinberg::kResultFalse;
}

Steinberg::tresult PLUGIN_API FiniteParameterChanges::Queue::addPoint (Steinberg::int32 sampleOffset,
                                                                       Steinberg::Vst::ParamValue value,
                                                                       Steinberg::int32& index)
{
    return host->addPoint (sampleOffset, value, index);
}

Steinberg::tresult PLUGIN_API FiniteParameterChanges::Queue::queryInterface (const Steinberg::TUID queried, void** obj)
{
    return answerQuery (queried, obj,
                        { entryFor<Steinberg::FUnknown, Steinberg::Vst::IParamValueQueue> (this),
                          entryFor<Steinberg::Vst::IParamValueQueue> (this) });
}
} // namespace quillmere::vst3
