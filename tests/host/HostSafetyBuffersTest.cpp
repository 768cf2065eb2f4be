// Blocks whose own claims do not hold, through the built bundle: a sample size other than the
// one set up, and parameter changes that claim far more queues or points than they have. The
// plug-in writes nothing past the buffers the set-up promised, and the work of one process()
// stays bounded by the block.

#include "HostObjects.h"
#include "HostSafetyChild.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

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

} // namespace

// After a 32-bit set-up, a block that claims 64-bit samples but carries the promised floats:
// nothing is written into its buffers (writing doubles there would overrun every one of them).
TEST (HostSafetyBuffers, BlockClaimingAnotherSampleSizeIsNotWrittenInto)
{
    const auto failure = onNewInstance (
        [] (Instance& plugin)
        {
            if (!plugin.activate (48000.0, 512))
                return std::string ("not activated");

            constexpr int numSamples = 512;
            GuardedChannels in (2, numSamples), out (2, numSamples);
            auto inBus = busOf (2, in.pointers.data()), outBus = busOf (2, out.pointers.data());

            Checks checks;
            for (const int32 claimed : { int32{ Vst::kSample64 }, int32{ Vst::kSample32 + 7 } })
            {
                auto data = blockOf (inBus, outBus, numSamples, claimed);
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
        const auto failure = onNewInstance (
            [&] (Instance& plugin)
            {
                if (!plugin.activate (48000.0, 512))
                    return std::string ("not activated");

                LyingChanges changes (mixId, 0.25, c.queues, c.points);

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
