// The audio thread's promise: processBlock allocates nothing, frees nothing, takes no mutex and
// makes no system call, whether the controls are settled or gliding, in mono and in stereo, for
// any block size. The heap and mutex entry points of this test binary count their calls while
// a block is processed; a forked child processes blocks under the kernel's strict seccomp mode,
// which kills it on any system call but read, write and exit.
#include "processor/PluginProcessor.h"
#include "tests/support/PlainValue.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The sanitizers bring their own heap and intercept the same entry points, and their runtimes
// call the kernel on their own; under them these checks step aside (the plain build runs them).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define QUILLMERE_COUNTING_INTERPOSERS 0
#else
    #define QUILLMERE_COUNTING_INTERPOSERS 1
#endif

namespace
{
thread_local bool counting = false;
std::atomic<long> heapCalls{ 0 };
std::atomic<long> mutexCalls{ 0 };

[[maybe_unused]] void noteHeap() noexcept
{
    if (counting)
        heapCalls.fetch_add (1);
}
} // namespace

#if QUILLMERE_COUNTING_INTERPOSERS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteHeap();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteHeap();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        noteHeap();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteHeap();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteHeap();
        *result = __libc_memalign (alignment, size);
        return *result == nullptr ? ENOMEM : 0;
    }

    void free (void* p)
    {
        if (p != nullptr)
            noteHeap();
        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        if (counting)
            mutexCalls.fetch_add (1);
        return real (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
        if (counting)
            mutexCalls.fetch_add (1);
        return real (mutex);
    }
}

void* operator new (size_t size)
{
    noteHeap();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteHeap();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void* operator new (size_t size, std::align_val_t alignment)
{
    noteHeap();
    if (auto* p = __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size, std::align_val_t alignment) { return operator new (size, alignment); }
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, size_t) noexcept { free (p); }
void operator delete[] (void* p, size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { free (p); }
#endif

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

struct Counts
{
    long heap, mutex;
};

template <typename Function>
Counts countDuring (Function&& f)
{
    const auto heapBefore = heapCalls.load();
    const auto mutexBefore = mutexCalls.load();
    counting = true;
    f();
    counting = false;
    return { heapCalls.load() - heapBefore, mutexCalls.load() - mutexBefore };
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
        if (!QUILLMERE_COUNTING_INTERPOSERS)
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

TEST_F (ProcessBlockOnTheAudioThread, TheCountersSeeWhatTheyCount)
{
    const auto counts = countDuring (
        []
        {
            auto* volatile p = new int (3);
            delete p;
            std::free (std::malloc (16));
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

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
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
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "the child was killed by signal "
                                     << (WIFSIGNALED (status) ? WTERMSIG (status) : 0)
                                     << ": processBlock made a system call";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
} // namespace
