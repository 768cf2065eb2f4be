#pragma once

// Counts what the calling thread does that a real-time audio callback must not: heap calls
// (malloc, free and their kin, which operator new and delete use) and lock acquisitions
// (pthread mutexes and read-write locks, which std::mutex and juce::CriticalSection use).
//
// The counting works through interposers that the test executable linking RealtimeWatch.cpp
// defines for those C functions; the plug-in bundle, loaded with dlopen, binds to them like any
// other library in the process. Only calls made on a thread while a RealtimeWatch is alive on
// that thread are counted. Builds with AddressSanitizer or ThreadSanitizer, which own malloc
// and the locks themselves, compile the interposers out: then available() is false.

#include <cstdint>

namespace testhost
{
struct RealtimeCounts
{
    std::int64_t allocations = 0;   // malloc, calloc, realloc, aligned forms
    std::int64_t deallocations = 0; // free of a non-null pointer
    std::int64_t locks = 0;         // mutex lock / trylock, rwlock read / write lock

    /** The first mutexes locked while watched, in order (repeats included). */
    static constexpr int maxRecordedLocks = 8;
    const void* lockedMutexes[maxRecordedLocks]{};
};

class RealtimeWatch
{
public:
    RealtimeWatch() noexcept;
    ~RealtimeWatch();

    RealtimeWatch (const RealtimeWatch&) = delete;
    RealtimeWatch& operator= (const RealtimeWatch&) = delete;

    /** What the calling thread did since this watch started. */
    RealtimeCounts counts() const noexcept;

    /** False when the interposers are compiled out (sanitizer builds). */
    static bool available() noexcept;

    /** Starts counting, on every thread and outside any watch, how often one mutex is locked:
        a lock a watched call takes is harmless only while nothing else ever takes it. */
    static void trackMutexEverywhere (const void* mutex) noexcept;
    static std::int64_t trackedMutexLocksOutsideWatches() noexcept;
};
} // namespace testhost
