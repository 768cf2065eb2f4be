// RealtimeWatch on Windows. A Windows DLL calls the C runtime's heap and the system's locks
// through its import address table, so the watch redirects those table entries, in the test
// program and in every other module loaded from outside the Windows system folder (the plug-in
// among them), to counting functions that forward to the real ones. Counted: the C runtime's
// malloc family and the Win32 heap (what operator new and delete use), critical sections (what
// juce::CriticalSection uses), slim reader/writer locks and the waits on kernel objects. Not
// visible: a winpthread mutex taken without contention (std::mutex with MinGW's posix threads),
// which is linked into the module and calls no system function on that path.

#include "RealtimeWatch.h"

#include "WindowsApi.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace
{
// The watched thread and what it did: one watch at a time, written by that thread only.
std::atomic<DWORD> watchedThread{ 0 };
testhost::RealtimeCounts watched;

std::atomic<const void*> trackedMutex{ nullptr };
std::atomic<std::int64_t> trackedOutside{ 0 };

bool isWatchedThread() noexcept
{
    const auto id = watchedThread.load (std::memory_order_relaxed);
    return id != 0 && id == GetCurrentThreadId();
}

void noteAllocation() noexcept
{
    if (isWatchedThread())
        ++watched.allocations;
}

void noteDeallocation (const void* pointer) noexcept
{
    if (pointer != nullptr && isWatchedThread())
        ++watched.deallocations;
}

void noteLock (const void* lock) noexcept
{
    if (isWatchedThread())
    {
        if (watched.locks < testhost::RealtimeCounts::maxRecordedLocks)
            watched.lockedMutexes[watched.locks] = lock;
        ++watched.locks;
    }
    else if (lock != nullptr && lock == trackedMutex.load (std::memory_order_relaxed))
    {
        trackedOutside.fetch_add (1, std::memory_order_relaxed);
    }
}

/** The real function behind a hook, looked up in the DLL that exports it. */
template <typename Function>
Function real (const char* dll, const char* name) noexcept
{
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleA (dll), name)));
}

// The real functions, looked up while the program starts, before any entry is redirected: a
// guarded local static could itself take a lock inside a counting function.
#define QUILLMERE_REAL_FUNCTION(dll, name) const auto real_##name = real<decltype (&name)> (dll, #name);
QUILLMERE_REAL_FUNCTION ("msvcrt.dll", malloc)
QUILLMERE_REAL_FUNCTION ("msvcrt.dll", calloc)
QUILLMERE_REAL_FUNCTION ("msvcrt.dll", realloc)
QUILLMERE_REAL_FUNCTION ("msvcrt.dll", free)
QUILLMERE_REAL_FUNCTION ("msvcrt.dll", _aligned_malloc)
QUILLMERE_REAL_FUNCTION ("msvcrt.dll", _aligned_free)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", HeapAlloc)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", HeapReAlloc)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", HeapFree)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", EnterCriticalSection)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", TryEnterCriticalSection)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", AcquireSRWLockExclusive)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", AcquireSRWLockShared)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", WaitForSingleObject)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", WaitForSingleObjectEx)
QUILLMERE_REAL_FUNCTION ("kernel32.dll", WaitForMultipleObjects)
#undef QUILLMERE_REAL_FUNCTION

// The counting functions, with the signatures of the ones they stand in for.
void* __cdecl countingMalloc (size_t size)
{
    noteAllocation();
    return real_malloc (size);
}

void* __cdecl countingCalloc (size_t count, size_t size)
{
    noteAllocation();
    return real_calloc (count, size);
}

void* __cdecl countingRealloc (void* pointer, size_t size)
{
    noteAllocation();
    return real_realloc (pointer, size);
}

void __cdecl countingFree (void* pointer)
{
    noteDeallocation (pointer);
    real_free (pointer);
}

void* __cdecl countingAlignedMalloc (size_t size, size_t alignment)
{
    noteAllocation();
    return real__aligned_malloc (size, alignment);
}

void __cdecl countingAlignedFree (void* pointer)
{
    noteDeallocation (pointer);
    real__aligned_free (pointer);
}

LPVOID WINAPI countingHeapAlloc (HANDLE heap, DWORD flags, SIZE_T size)
{
    noteAllocation();
    return real_HeapAlloc (heap, flags, size);
}

LPVOID WINAPI countingHeapReAlloc (HANDLE heap, DWORD flags, LPVOID pointer, SIZE_T size)
{
    noteAllocation();
    return real_HeapReAlloc (heap, flags, pointer, size);
}

BOOL WINAPI countingHeapFree (HANDLE heap, DWORD flags, LPVOID pointer)
{
    noteDeallocation (pointer);
    return real_HeapFree (heap, flags, pointer);
}

void WINAPI countingEnterCriticalSection (LPCRITICAL_SECTION section)
{
    noteLock (section);
    real_EnterCriticalSection (section);
}

BOOL WINAPI countingTryEnterCriticalSection (LPCRITICAL_SECTION section)
{
    noteLock (section);
    return real_TryEnterCriticalSection (section);
}

void WINAPI countingAcquireSRWLockExclusive (PSRWLOCK lock)
{
    noteLock (lock);
    real_AcquireSRWLockExclusive (lock);
}

void WINAPI countingAcquireSRWLockShared (PSRWLOCK lock)
{
    noteLock (lock);
    real_AcquireSRWLockShared (lock);
}

DWORD WINAPI countingWaitForSingleObject (HANDLE object, DWORD milliseconds)
{
    noteLock (object);
    return real_WaitForSingleObject (object, milliseconds);
}

DWORD WINAPI countingWaitForSingleObjectEx (HANDLE object, DWORD milliseconds, BOOL alertable)
{
    noteLock (object);
    return real_WaitForSingleObjectEx (object, milliseconds, alertable);
}

DWORD WINAPI countingWaitForMultipleObjects (DWORD count, const HANDLE* objects, BOOL all, DWORD milliseconds)
{
    noteLock (count > 0 ? objects[0] : nullptr);
    return real_WaitForMultipleObjects (count, objects, all, milliseconds);
}

struct Hook
{
    const char* dll;
    const char* name;
    void* replacement;
};

template <typename Function>
void* address (Function function)
{
    return reinterpret_cast<void*> (function);
}

const Hook hooks[]{
    { "msvcrt.dll", "malloc", address (&countingMalloc) },
    { "msvcrt.dll", "calloc", address (&countingCalloc) },
    { "msvcrt.dll", "realloc", address (&countingRealloc) },
    { "msvcrt.dll", "free", address (&countingFree) },
    { "msvcrt.dll", "_aligned_malloc", address (&countingAlignedMalloc) },
    { "msvcrt.dll", "_aligned_free", address (&countingAlignedFree) },
    { "kernel32.dll", "HeapAlloc", address (&countingHeapAlloc) },
    { "kernel32.dll", "HeapReAlloc", address (&countingHeapReAlloc) },
    { "kernel32.dll", "HeapFree", address (&countingHeapFree) },
    { "kernel32.dll", "EnterCriticalSection", address (&countingEnterCriticalSection) },
    { "kernel32.dll", "TryEnterCriticalSection", address (&countingTryEnterCriticalSection) },
    { "kernel32.dll", "AcquireSRWLockExclusive", address (&countingAcquireSRWLockExclusive) },
    { "kernel32.dll", "AcquireSRWLockShared", address (&countingAcquireSRWLockShared) },
    { "kernel32.dll", "WaitForSingleObject", address (&countingWaitForSingleObject) },
    { "kernel32.dll", "WaitForSingleObjectEx", address (&countingWaitForSingleObjectEx) },
    { "kernel32.dll", "WaitForMultipleObjects", address (&countingWaitForMultipleObjects) },
};

/** Points the module's import entries for the hooked functions at the counting ones. */
void redirectImports (HMODULE module)
{
    auto* base = reinterpret_cast<BYTE*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return;

    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + directory.VirtualAddress); import->Name != 0;
         ++import)
    {
        const auto* dll = reinterpret_cast<const char*> (base + import->Name);
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*> (
            base + (import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*> (base + import->FirstThunk);

        for (; names->u1.AddressOfData != 0; ++names, ++slots)
        {
            if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);

            for (const auto& hook : hooks)
            {
                if (_stricmp (dll, hook.dll) != 0
                    || std::strcmp (reinterpret_cast<const char*> (byName->Name), hook.name) != 0)
                    continue;

                auto* slot = reinterpret_cast<void**> (&slots->u1.Function);
                if (*slot == hook.replacement)
                    continue;

                DWORD protection = 0;
                if (VirtualProtect (slot, sizeof (void*), PAGE_READWRITE, &protection))
                {
                    *slot = hook.replacement;
                    VirtualProtect (slot, sizeof (void*), protection, &protection);
                }
            }
        }
    }
}

/** Every module loaded from outside the system folder: the test program and the plug-in. */
void redirectLoadedModules()
{
    wchar_t systemFolder[MAX_PATH]{};
    const auto systemFolderLength = GetSystemDirectoryW (systemFolder, MAX_PATH);

    HMODULE modules[512];
    DWORD bytesNeeded = 0;
    if (!EnumProcessModules (GetCurrentProcess(), modules, sizeof (modules), &bytesNeeded))
        return;

    const auto count = std::min<size_t> (bytesNeeded / sizeof (HMODULE), std::size (modules));
    for (size_t i = 0; i < count; ++i)
    {
        wchar_t path[MAX_PATH]{};
        if (GetModuleFileNameW (modules[i], path, MAX_PATH) == 0)
            continue;
        if (systemFolderLength > 0 && _wcsnicmp (path, systemFolder, systemFolderLength) == 0)
            continue;
        redirectImports (modules[i]);
    }
}
} // namespace

namespace testhost
{
RealtimeWatch::RealtimeWatch() noexcept
{
    // Modules loaded since the last watch get their entries redirected too; before counting starts.
    redirectLoadedModules();
    watched = {};
    watchedThread.store (GetCurrentThreadId());
}

RealtimeWatch::~RealtimeWatch() { watchedThread.store (0); }

RealtimeCounts RealtimeWatch::counts() const noexcept { return watched; }

bool RealtimeWatch::available() noexcept { return true; }

void RealtimeWatch::trackMutexEverywhere (const void* mutex) noexcept
{
    redirectLoadedModules();
    trackedOutside.store (0);
    trackedMutex.store (mutex);
}

std::int64_t RealtimeWatch::trackedMutexLocksOutsideWatches() noexcept { return trackedOutside.load(); }
} // namespace testhost
