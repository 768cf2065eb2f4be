// Blocks whose own claims do not hold, through the built bundle: a sample size other than the
// one set up, and parameter changes that claim far more queues or points than they have. The
// plug-in writes nothing past the buffers the set-up promised, and the work of one process()
// stays bounded by the block.

#include "HostSafetyChild.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace testhost;
using namespace hostsafety;
using namespace Steinberg;

namespace
{
constexpr Vst::ParamID mixId = 950464717;

/** Float buffers that each end at a page the process may not touch. */
class GuardedChannels
{
public:
    GuardedChannels (int numChannels, int numSamples)
    {
        const auto page = static_cast<size_t> (sysconf (_SC_PAGESIZE));
        const auto bytes = static_cast<size_t> (numSamples) * sizeof (float);
        const auto dataPages = (bytes + page - 1) / page;
        for (int c = 0; c < numChannels; ++c)
        {
            auto* base = static_cast<uint8_t*> (
                mmap (nullptr, (dataPages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            mprotect (base + dataPages * page, page, PROT_NONE);
            auto* channel = reinterpret_cast<float*> (base + dataPages * page - bytes);
            for (int i = 0; i < numSamples; ++i)
                channel[i] = 0.5f;
            pointers.push_back (channel);
        }
    }

    std::vector<float*> pointers;
};

/** Parameter changes that claim more queues than they have: the first is real, every other
    index answers null. Counts what the plug-in asks. */
class LyingChanges : public Vst::IParameterChanges
{
public:
    class Queue : public Vst::IParamValueQueue
    {
    public:
        virtual ~Queue() = default;

        Vst::ParamID PLUGIN_API getParameterId() override { return mixId; }
        int32 PLUGIN_API getPointCount() override { return pointCount; }
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
        {
            ++pointsRead;
            if (index < 0 || index >= pointCount)
                return kResultFalse;
            sampleOffset = 0;
            value = index == 0 ? 0.25 : std::numeric_limits<double>::quiet_NaN();
            return kResultTrue;
        }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        int32 pointCount = 1;
        std::atomic<int64_t> pointsRead{ 0 };
    };

    virtual ~LyingChanges() = default;

    int32 PLUGIN_API getParameterCount() override { return queueCount; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        ++queuesRead;
        return index == 0 ? &queue : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 queueCount = 1;
    Queue queue;
    std::atomic<int64_t> queuesRead{ 0 };
};
} // namespace

// After a 32-bit set-up, a block that claims 64-bit samples but carries the promised floats:
// nothing is written into its buffers (writing doubles there would overrun every one of them).
TEST (HostSafetyBuffers, BlockClaimingAnotherSampleSizeIsNotWrittenInto)
{
    const auto failure = inChild (
        []
        {
            Module module (bundlePath());
            Instance plugin (module);
            if (!plugin.activate (48000.0, 512))
                return std::string ("not activated");

            constexpr int numSamples = 512;
            GuardedChannels in (2, numSamples), out (2, numSamples);
            Vst::AudioBusBuffers inBus{}, outBus{};
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = in.pointers.data();
            outBus.channelBuffers32 = out.pointers.data();

            Checks checks;
            for (const int32 claimed : { int32{ Vst::kSample64 }, int32{ Vst::kSample32 + 7 } })
            {
                Vst::ProcessData data{};
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = claimed;
                data.numSamples = numSamples;
                data.numInputs = data.numOutputs = 1;
                data.inputs = &inBus;
                data.outputs = &outBus;
                checks.expect (plugin.processor->process (data) != kResultOk,
                               "a block claiming sample size " + std::to_string (claimed) + " was processed");
            }
            for (auto* channel : out.pointers)
                checks.expect (channel[0] == 0.5f && channel[numSamples - 1] == 0.5f,
                               "the host's buffers were written");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

// Parameter changes that claim 2^31 - 1 queues (null beyond the real one), or a queue of
// 2^31 - 1 points that are all NaN after the first: the plug-in reads no more than the block
// can hold,.
TEST (HostSafetyBuffers, LyingQueueAndPointCountsAreBoundedByTheBlock)
{
    struct Case
    {
        const char* name;
        int32 queues, points;
    };
    const Case cases[]{
        { "2^31 - 1 queues", std::numeric_limits<int32>::max(), 1 },
        { "2^31 - 1 points", 1, std::numeric_limits<int32>::max() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto failure = inChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                if (!plugin.activate (48000.0, 512))
                    return std::string ("not activated");

                LyingChanges changes;
                changes.queueCount = c.queues;
                changes.queue.pointCount = c.points;

                constexpr int32 numSamples = 256;
                ProcessBuffers buffers (2, numSamples);
                auto& data = buffers.prepare (numSamples);
                data.inputParameterChanges = &changes;
                plugin.processor->process (data);

                Checks checks;
                checks.expect (changes.queuesRead <= 1024,
                               std::to_string (changes.queuesRead.load()) + " queues read for one block");
                checks.expect (changes.queue.pointsRead <= 4 * numSamples,
                               std::to_string (changes.queue.pointsRead.load()) + " points read for one block");
                return checks.failures;
            },
            60);
        EXPECT_EQ (failure, "");
    }
}
