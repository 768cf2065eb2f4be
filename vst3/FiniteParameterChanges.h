#pragma once

#include "vst3/Com.h"

namespace quillmere::vst3
{
/** The host's input parameter changes as JUCE's client reads them, with every non-finite value
    left out: a queue's point that is not finite reads as the last finite point before it, and
    a queue with none has no point JUCE can read. The work is bounded by the block whatever
    counts the host claims: at most maxQueues queues (a host sends one per parameter, and the
    plug-in has four), and in each at most one point per sample of the block (one for a block
    of no samples). JUCE reads one queue at a time, so one queue object serves them all; nothing
    is allocated. A member of the component guard, which outlives every call that hands it out:
    its reference counting does nothing. */
class FiniteParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    /** More queues than this are none the plug-in reads. */
    static constexpr Steinberg::int32 maxQueues = 64;

    void wrap (Steinberg::Vst::IParameterChanges* hostChanges, Steinberg::int32 numSamples) noexcept
    {
        host = hostChanges;
        queue.maxPoints = numSamples > 0 ? numSamples : 1;
    }
    Steinberg::Vst::IParameterChanges* wrapped() const noexcept { return host; }

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Queue final : public Steinberg::Vst::IParamValueQueue
    {
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override;
        Steinberg::int32 PLUGIN_API getPointCount() override;
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                                Steinberg::int32& index) override;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::IParamValueQueue* host = nullptr;
        Steinberg::int32 maxPoints = 1;
    };

    Steinberg::Vst::IParameterChanges* host = nullptr;
    Queue queue;
};
} // namespace quillmere::vst3
