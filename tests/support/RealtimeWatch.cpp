/*
 * Counts heap calls and lock acquisitions per thread by defining the C functions that make them in
 * the executable itself. Each interposer first calls a note function, which looks at the calling
 * thread's flag, then forwards to the real implementation. A RealtimeWatch clears its thread's
 * counts and raises that flag until it is destroyed. Separately, one mutex can be tracked across
 * all threads through two atomics, which count its locks on threads that are not being watched.
 */
#include "RealtimeWatch.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define QUILLMERE_REALTIME_INTERPOSERS 0
#else
    #define QUILLMERE_REALTIME_INTERPOSERS 1
#endif

namespace
{
// Plain thread-locals in the executable: reading them allocates nothing and locks nothing.
thread_local bool watching = false;
thread_local testhost::RealtimeCounts watched;

std::atomic<const void*> trackedMutex{ nullptr };
std::atomic<std::int64_t> trackedOutside{ 0 };

// Unused when the interposers are compiled out, hence the attribute.
[[maybe_unused]] void noteAllocation() noexcept
{
    if (watching)
        ++watched.allocations;
}

[[maybe_unused]] void noteDeallocation (const void* pointer) noexcept
{
    if (watching && pointer != nullptr)
        ++watched.deallocations;
}

[[maybe_unused]] void noteLock (const void* mutex) noexcept
{
    if (watching)
    {
        // The array stops filling at its capacity while the count goes on: the ninth lock finds
        // locks at 8, stores no address and raises the count to 9.
        if (watched.locks < testhost::RealtimeCounts::maxRecordedLocks)
            watched.lockedMutexes[watched.locks] = mutex;
        ++watched.locks;
    }
    else if (mutex != nullptr && mutex == trackedMutex.load (std::memory_order_relaxed))
    {
        trackedOutside.fetch_add (1, std::memory_order_relaxed);
    }
}
} // namespace

namespace testhost
{
RealtimeWatch::RealtimeWatch() noexcept
{
    // Cleared before the flag goes up, so counting starts from zero. Watches on one thread share
    // these counts: a nested one would wipe the outer's counts and end its counting when
    // destroyed.
    watched = {};
    watching = true;
}

RealtimeWatch::~RealtimeWatch() { watching = false; }

RealtimeCounts RealtimeWatch::counts() const noexcept
{
    // Counting pauses while the result is copied, then returns to its earlier state, so reading
    // the counts cannot alter them.
    const auto wasWatching = watching;
    watching = false;
    auto result = watched;
    watching = wasWatching;
    return result;
}

bool RealtimeWatch::available() noexcept { return QUILLMERE_REALTIME_INTERPOSERS != 0; }

void RealtimeWatch::trackMutexEverywhere (const void* mutex) noexcept
{
    // Zeroed before the new address is published; the other way round, a lock noted in between
    // would be lost.
    trackedOutside.store (0);
    trackedMutex.store (mutex);
}

std::int64_t RealtimeWatch::trackedMutexLocksOutsideWatches() noexcept { return trackedOutside.load(); }
} // namespace testhost

#if QUILLMERE_REALTIME_INTERPOSERS

    #include <cerrno>
    #include <cstddef>
    #include <dlfcn.h>
    #include <pthread.h>

// glibc's own allocator entry points: the interposers below count and forward to them.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void* __libc_valloc (size_t);
extern "C" void* __libc_pvalloc (size_t);
extern "C" void __libc_free (void*);

namespace
{
using MutexFunction = int (*) (pthread_mutex_t*);
using RwLockFunction = int (*) (pthread_rwlock_t*);

// Resolved on first use, without a guarded static (its guard could lock): locks are taken before
// static constructors run, and every thread that races here stores the same address.
template <typename Function>
Function resolved (std::atomic<Function>& slot, const char* name) noexcept
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        // RTLD_NEXT skips this executable's own definition; a default lookup could return the
        // interposer, which would then call itself without end.
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}

std::atomic<MutexFunction> realMutexLock{ nullptr }, realMutexTryLock{ nullptr };
std::atomic<RwLockFunction> realReadLock{ nullptr }, realWriteLock{ nullptr };
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        // Counts as one allocation whatever the arguments, and never as a deallocation, even if
        // the block moves.
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        noteDeallocation (pointer);
        __libc_free (pointer);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        // Errors are returned, not put in errno, and a rejected alignment is not counted. With
        // 8-byte pointers, 24 passes the first test but fails the second, since 24 & 23 is 16.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        noteAllocation();
        auto* pointer = __libc_memalign (alignment, size);
        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }

    void* valloc (size_t size)
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size)
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        return resolved (realMutexLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Noted before the attempt, so a trylock that fails to get the mutex counts too.
        noteLock (mutex);
        return resolved (realMutexTryLock, "pthread_mutex_trylock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock (lock);
        return resolved (realReadLock, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock (lock);
        return resolved (realWriteLock, "pthread_rwlock_wrlock") (lock);
    }
}

#endif
