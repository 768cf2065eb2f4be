// The audio thread's promise: processBlock allocates nothing, frees nothing, takes no mutex and
// makes no system call, whether the controls are settled or gliding, in mono and in stereo, for
// any block size. The heap and lock entry points of this test binary (RealtimeWatch) count
// their calls while a block is processed; a forked child processes blocks under the kernel's
// strict seccomp mode, which kills it on any system call but read, write and exit.
#include "processor/PluginProcessor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PlainValue.h"
#include "tests/support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

struct Counts
{
    std::int64_t heap, mutex;
};

template <typename Function>
Counts countDuring (Function&& f)
{
    const testhost::RealtimeWatch watch;
    f();
    const auto counts = watch.counts();
    return { counts.allocations + counts.deallocations, counts.locks };
}

/** A prepared processor and a buffer of noise, driven through every path of processBlock. */
class ProcessBlockOnTheAudioThread : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
    juce::AudioBuffer<float> buffer{ 2, 4096 };
    juce::MidiBuffer midi;
    juce::Random random{ 7 };

    void SetUp() override
    {
        if (!testhost::RealtimeWatch::available())
            GTEST_SKIP() << "the sanitizers own the heap and the system calls in this build";
    }

    void prepare (int channels, double rate)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (processor.setBusesLayout ({ { set }, { set } }));
        processor.prepareToPlay (rate, 4096);
        buffer.setSize (channels, 4096, false, false, true);
    }

    /** Fills the block with noise and, on some blocks, moves the controls first: settled blocks,
        ramps that end mid-block and ramps that restart. Host-side work, outside any count. */
    void nextBlock (int index, int numSamples)
    {
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        if (index % 3 == 0)
        {
            setPlainValue (processor.parameters, "input", static_cast<float> (index % 31));
            setPlainValue (processor.parameters, "compMix", static_cast<float> (index % 11) * 0.1f);
            setPlainValue (processor.parameters, "output", -static_cast<float> (index % 37));
        }
    }
};

/** Hands a pointer to code the optimiser cannot see, so that an allocation made only to be
    counted is not folded away with its release. */
void escape (const void* pointer) { asm volatile("" : : "r"(pointer) : "memory"); }

TEST_F (ProcessBlockOnTheAudioThread, TheCountersSeeWhatTheyCount)
{
    const auto counts = countDuring (
        []
        {
            auto* volatile p = new int (3);
            delete p;
            auto* block = std::malloc (16);
            escape (block);
            std::free (block);
            pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
            pthread_mutex_lock (&m);
            pthread_mutex_unlock (&m);
        });
    EXPECT_EQ (counts.heap, 4);
    EXPECT_EQ (counts.mutex, 1);

    const auto juceCounts = countDuring (
        []
        {
            juce::CriticalSection lock;
            const juce::ScopedLock sl (lock);
            juce::HeapBlock<float> block (64);
            escape (block.get());
        });
    EXPECT_GT (juceCounts.heap, 0);
    EXPECT_GT (juceCounts.mutex, 0);
}

TEST_F (ProcessBlockOnTheAudioThread, ProcessBlockNeitherAllocatesNorLocks)
{
    for (const auto channels : { 2, 1 })
    {
        prepare (channels, 48000.0);
        int index = 0;
        for (const auto blockSize : { 1, 32, 333, 512, 4096 })
        {
            for (int repeat = 0; repeat < 12; ++repeat, ++index)
            {
                nextBlock (index, blockSize);
                const auto counts = countDuring ([this] { processor.processBlock (buffer, midi); });
                EXPECT_EQ (counts.heap, 0) << channels << " channels, block " << blockSize << ", block index " << index;
                EXPECT_EQ (counts.mutex, 0)
                    << channels << " channels, block " << blockSize << ", block index " << index;
            }
        }
    }
}

TEST_F (ProcessBlockOnTheAudioThread, ProcessBlockMakesNoSystemCall)
{
    prepare (2, 44100.0);

    // Everything the child needs is made here; after the seccomp call it only processes.
    std::vector<juce::AudioBuffer<float>> blocks;
    for (int index = 0; index < 24; ++index)
    {
        nextBlock (index, index % 2 == 0 ? 512 : 37);
        blocks.push_back (buffer);
    }

    auto child = testhost::ChildProcess::start (
        [&] (int)
        {
            if (prctl (PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0)
                syscall (SYS_exit, 2);

            int index = 0;
            for (auto& block : blocks)
            {
                if (index++ % 6 == 0) // a glide starts: the next blocks ramp, then settle
                {
                    processor.parameters.getRawParameterValue ("input")->store (static_cast<float> (index));
                    processor.parameters.getRawParameterValue ("output")->store (-static_cast<float> (index));
                    processor.updateSmoothingTargets();
                }
                processor.processBlock (block, midi);
            }

            syscall (SYS_exit, 0); // exit_group is not allowed in strict mode; exit is
            return 0;
        });

    const auto status = child.wait();
    ASSERT_TRUE (WIFEXITED (status)) << "the child was killed by signal "
                                     << (WIFSIGNALED (status) ? WTERMSIG (status) : 0)
                                     << ": processBlock made a system call";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
} // namespace
