#pragma once

#include <juce_core/juce_core.h>

/** The temporary files quillmere-render has on disk, in a fixed table that its handler for
    SIGINT, SIGTERM, SIGHUP and SIGPIPE can read without allocating or locking: the handler
    unlinks every file in it and exits with 128 + the signal's number, so an interrupted run
    leaves nothing behind, while outputs already complete (renamed into place) stay.

    The table is process-wide because a signal handler can reach nothing else. */
namespace TemporaryFiles
{
/** Installs the signal handlers. Call once, first thing in main(). */
void installSignalHandlers();

/** Adds a file to the table before it is created; returns its slot, or -1 when the table
    is full or the path too long (the file then goes unguarded). */
int add (const juce::File& file);

/** Takes a file out of the table once it is gone or has become a finished output. */
void remove (int slot);
} // namespace TemporaryFiles

/** A temporary file that no way out leaves behind: guarded from the moment it is named, and
    deleted when this goes unless keep() was called after the file was moved into place. */
class ScratchFile
{
public:
    explicit ScratchFile (const juce::File& path) : file (path), slot (TemporaryFiles::add (path)) {}

    ~ScratchFile()
    {
        if (!kept)
            file.deleteFile();
        TemporaryFiles::remove (slot);
    }

    ScratchFile (const ScratchFile&) = delete;
    ScratchFile& operator= (const ScratchFile&) = delete;

    const juce::File& getFile() const noexcept { return file; }

    /** The file has been moved away (renamed into place): nothing is left to delete. */
    void keep()
    {
        kept = true;
        TemporaryFiles::remove (slot);
        slot = -1;
    }

    /** A new, unused name for a scratch file in the temporary folder ($TMPDIR or /tmp). */
    static juce::File inTemporaryFolder (const juce::String& suffix)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("quillmere-render-" + juce::String::toHexString (juce::Random().nextInt64()),
                                      suffix, false);
    }

private:
    juce::File file;
    int slot;
    bool kept = false;
};
