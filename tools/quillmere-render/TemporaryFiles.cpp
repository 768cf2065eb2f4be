/*
 * Keeps a fixed table of temporary file paths that a signal handler can delete before ending the
 * process. add() claims a slot, fills in the path and only then marks it guarded, and the handler
 * unlinks guarded slots alone.
 */
#include "TemporaryFiles.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr int numSlots = 600; // two per job at the most jobs allowed, and the preset and plot
constexpr size_t maxPathBytes = 4096;

enum SlotState
{
    freeSlot = 0,
    changing = 1,
    guarded = 2
};

struct Slot
{
    std::atomic<int> state{ freeSlot };
    char path[maxPathBytes];
};

static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the table without locks");

Slot slots[numSlots];

// Calls only unlink() and _exit(), which are allowed inside a signal handler. SIGINT, number 2,
// gives exit status 130.
extern "C" void removeTemporaryFilesAndExit (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.state.load (std::memory_order_acquire) == guarded)
            ::unlink (slot.path);

    ::_exit (128 + signalNumber);
}
} // namespace

namespace TemporaryFiles
{
void installSignalHandlers()
{
    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_handler = removeTemporaryFilesAndExit;
    sigfillset (&action.sa_mask); // one handler at a time; it ends the process anyway

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaction (signalNumber, &action, nullptr);
}

int add (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto length = std::strlen (path);
    if (length + 1 > maxPathBytes)
        return -1;

    for (int i = 0; i < numSlots; ++i)
    {
        // Set anew for each slot, because a failed exchange overwrites it with the state it found.
        auto expected = static_cast<int> (freeSlot);
        if (slots[i].state.compare_exchange_strong (expected, changing, std::memory_order_acq_rel))
        {
            std::memcpy (slots[i].path, path, length + 1);
            // The release store pairs with the handler's acquire load: whoever sees guarded also
            // sees the whole path.
            slots[i].state.store (guarded, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void remove (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return;

    slots[slot].state.store (changing, std::memory_order_release);
    slots[slot].state.store (freeSlot, std::memory_order_release);
}
} // namespace TemporaryFiles
