#pragma once

#include <juce_core/juce_core.h>

/** A file being written under a temporary name beside its destination. Only commit() puts it
    in place; otherwise the temporary file is deleted, so no partial file is ever left. */
class PendingFile
{
public:
    explicit PendingFile (const juce::File& destinationFile) :
        destination (destinationFile),
        temporary (destinationFile.getSiblingFile ("." + destinationFile.getFileName() + ".partial"))
    {
        temporary.deleteFile();
    }

    ~PendingFile()
    {
        if (!committed)
            temporary.deleteFile();
    }

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& file() const noexcept { return temporary; }

    /** Renames the finished file into place. */
    bool commit()
    {
        committed = temporary.moveFileTo (destination);
        return committed;
    }

    /** Writes the whole of data and puts it in place; false when either step fails. */
    bool writeAndCommit (const void* data, size_t size) { return temporary.replaceWithData (data, size) && commit(); }

private:
    juce::File destination, temporary;
    bool committed = false;
};
