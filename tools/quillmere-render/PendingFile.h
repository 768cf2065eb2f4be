#pragma once

#include "TemporaryFiles.h"

/** A file being written under a temporary name beside its destination. Only commit() puts it
    in place; otherwise the temporary file is deleted (also when the tool is interrupted by a
    signal), so no partial file is ever left. */
class PendingFile
{
public:
    explicit PendingFile (const juce::File& destinationFile) :
        destination (destinationFile),
        temporary (destinationFile.getSiblingFile ("." + destinationFile.getFileName() + ".partial"))
    {
        temporary.getFile().deleteFile();
    }

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& file() const noexcept { return temporary.getFile(); }

    /** Renames the finished file into place. */
    bool commit()
    {
        if (!temporary.getFile().moveFileTo (destination))
            return false;
        temporary.keep();
        return true;
    }

    /** Writes the whole of data and puts it in place; false when either step fails, with the
        reason in error. */
    bool writeAndCommit (const void* data, size_t size, juce::String& error)
    {
        {
            juce::FileOutputStream out (temporary.getFile());
            if (out.failedToOpen())
            {
                error = out.getStatus().getErrorMessage();
                return false;
            }
            const auto written = out.write (data, size);
            out.flush();
            if (!written || out.getStatus().failed())
            {
                error = out.getStatus().failed() ? out.getStatus().getErrorMessage()
                                                 : juce::String ("writing failed (is the disk full?)");
                return false;
            }
        }

        if (commit())
            return true;
        error = "renaming the finished file into place failed";
        return false;
    }

private:
    juce::File destination;
    ScratchFile temporary;
};
