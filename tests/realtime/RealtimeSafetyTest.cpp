// The host's audio thread must never wait on the heap or on a lock inside the plug-in. These
// tests count, around the VST 3 process() call itself, every heap call and every lock the
// plug-in makes: ours, JUCE's processor code and JUCE's VST 3 client together.

#include "LoadedBundleTest.h"
#include "RealtimeWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#if SMTG_OS_WINDOWS
    #include "WindowsApi.h"
#endif

using namespace testhost;
using namespace Steinberg;

namespace
{
/** The editor's platform type on the platform under test. */
#if SMTG_OS_WINDOWS
const FIDString editorPlatformType = kPlatformTypeHWND;
#else
const FIDString editorPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

/** Takes and releases one lock of the kind the watch counts on this platform: a pthread mutex
    (std::mutex) on Linux; on Windows a slim reader/writer lock, because MinGW's std::mutex takes
    its lock without a system call when nobody contends it. */
void lockOnce()
{
#if SMTG_OS_WINDOWS
    SRWLOCK lock = SRWLOCK_INIT;
    AcquireSRWLockExclusive (&lock);
    ReleaseSRWLockExclusive (&lock);
#else
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
#endif
}

class RealtimeSafety : public LoadedBundleTest
{
protected:
    void SetUp() override
    {
        if (!RealtimeWatch::available())
            GTEST_SKIP() << "the sanitizer owns malloc and the locks in this build";
        ASSERT_NE (module, nullptr) << loadError;
    }
};

/** One watched process() call. */
RealtimeCounts watchedProcess (Instance& plugin, Vst::ProcessData& data)
{
    RealtimeWatch watch;
    const auto result = plugin.processor->process (data);
    auto counts = watch.counts();
    EXPECT_EQ (result, kResultOk);
    return counts;
}

void fillSine (ProcessBuffers& buffers, int32 numSamples, int& phase)
{
    for (int32 i = 0; i < numSamples; ++i, ++phase)
        for (auto& channel : buffers.in)
            channel[static_cast<size_t> (i)] = 0.8f * std::sin (0.01f * static_cast<float> (phase));
}

/** How a host drives process() in one scenario. */
struct Scenario
{
    const char* name;
    int32 numChannels;
    double sampleRate;
    bool automate;  // parameter changes on every call, at several offsets
    bool flushOnly; // no samples, no buses: the host only delivers parameter changes
};

const Scenario scenarios[]{
    { "stereo audio", 2, 48000.0, false, false },
    { "mono audio", 1, 44100.0, false, false },
    { "stereo audio at 384 kHz", 2, 384000.0, false, false },
    { "automation with audio", 2, 48000.0, true, false },
    { "parameter flush", 2, 48000.0, true, true },
};

const int32 blockSizes[]{ 512, 1, 3, 64, 511, 0, 128, 512 };

TEST_F (RealtimeSafety, ProcessNeverAllocates)
{
    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        Instance plugin (*module);
        ASSERT_TRUE (plugin.activate (scenario.sampleRate, 512, scenario.numChannels));

        ProcessBuffers buffers (scenario.numChannels, 512);
        ParameterChanges changes;
        RealtimeCounts total;
        int phase = 0;
        int calls = 0;

        // From the very first call on: a host starts its audio callback right after activation.
        for (int round = 0; round < 25; ++round)
        {
            for (const auto blockSize : blockSizes)
            {
                changes.clear();
                if (scenario.automate)
                {
                    const auto v = (round * 37 + blockSize) % 101 / 100.0;
                    changes.add (inputId, 0, v);
                    changes.add (inputId, blockSize / 2, 1.0 - v);
                    changes.add (mixId, 0, v);
                    changes.add (outputId, 0, 1.0 - v);
                    changes.add (bypassId, 0, round % 5 == 4 ? 1.0 : 0.0);
                }

                fillSine (buffers, blockSize, phase);
                auto& data = scenario.flushOnly ? buffers.prepareFlush (&changes)
                                                : buffers.prepare (blockSize, scenario.automate ? &changes : nullptr);
                const auto counts = watchedProcess (plugin, data);
                total.allocations += counts.allocations;
                total.deallocations += counts.deallocations;
                total.locks += counts.locks;
                ++calls;
            }
        }

        EXPECT_EQ (total.allocations, 0) << "heap allocations in " << calls << " process() calls";
        EXPECT_EQ (total.deallocations, 0) << "heap frees in " << calls << " process() calls";
        RecordProperty (std::string ("locks in ") + scenario.name,
                        std::to_string (total.locks) + " in " + std::to_string (calls) + " calls");
    }
}

// JUCE's client holds the processor's callback lock around every processBlock (in every JUCE 7
// version); it is harmless only while nothing else ever takes it, so that the audio thread
// never waits for it. Our own processing takes no lock at all.
TEST_F (RealtimeSafety, AudioTakesOnlyALockThatNothingElseContends)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 512));
    ProcessBuffers buffers (2, 512);
    int phase = 0;

    std::set<const void*> lockedMutexes;
    const auto processSome = [&] (int calls)
    {
        for (int i = 0; i < calls; ++i)
        {
            fillSine (buffers, 512, phase);
            const auto counts = watchedProcess (plugin, buffers.prepare (512));
            EXPECT_EQ (counts.locks, 1) << "locks in one process() call of plain audio";
            for (int64_t k = 0; k < std::min<int64_t> (counts.locks, RealtimeCounts::maxRecordedLocks); ++k)
                lockedMutexes.insert (counts.lockedMutexes[k]);
        }
    };

    processSome (16);
    ASSERT_EQ (lockedMutexes.size(), 1u) << "the same lock on every call";
    RealtimeWatch::trackMutexEverywhere (*lockedMutexes.begin());

    // Everything a host does on its other threads between and around audio callbacks.
    const auto state = plugin.getState();
    ASSERT_FALSE (state.empty());
    EXPECT_EQ (plugin.setState (state), kResultOk);
    plugin.syncControllerState();
    plugin.controller->setParamNormalized (inputId, 0.4);
    plugin.controller->setParamNormalized (mixId, 0.5);
    {
        auto view = plugin.createEditorView();
        ASSERT_TRUE (view) << "the controller offers an editor";
        EXPECT_EQ (view->isPlatformTypeSupported (editorPlatformType), kResultTrue);
    }
    processSome (4);
    EXPECT_TRUE (plugin.setProcessing (false));
    EXPECT_TRUE (plugin.setProcessing (true));
    EXPECT_TRUE (plugin.setActive (false));
    EXPECT_TRUE (plugin.setupProcessing (96000.0, 512));
    EXPECT_TRUE (plugin.setActive (true));
    processSome (4);
    EXPECT_EQ (plugin.getState().empty(), false);

    EXPECT_EQ (RealtimeWatch::trackedMutexLocksOutsideWatches(), 0)
        << "the lock process() takes is also taken outside the audio callback";
    RealtimeWatch::trackMutexEverywhere (nullptr);
}

// The watch itself must see what it claims to see, or the tests above prove nothing.
TEST_F (RealtimeSafety, TheWatchSeesHeapCallsAndLocks)
{
    RealtimeCounts counts;
    {
        RealtimeWatch watch;
        auto block = std::make_unique<std::string> (100, 'x');
        lockOnce();
        block.reset();
        counts = watch.counts();
    }
    EXPECT_GE (counts.allocations, 1);
    EXPECT_GE (counts.deallocations, 1);
    EXPECT_EQ (counts.locks, 1);

    // Another thread's calls are not counted.
    std::atomic<bool> go{ false }, done{ false };
    std::thread other (
        [&]
        {
            while (!go.load())
                std::this_thread::yield();
            auto unused = std::make_unique<std::string> (100, 'y');
            done.store (unused != nullptr);
        });
    {
        RealtimeWatch watch;
        go.store (true);
        while (!done.load())
            std::this_thread::yield();
        EXPECT_EQ (watch.counts().allocations, 0);
    }
    other.join();
}
} // namespace
