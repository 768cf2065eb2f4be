/*
 * Renders one audio input through its own hosted plug-in instance into a file or standard output.
 * open() gathers what can fail early: the source, its reader, the configured plug-in, the target
 * file and the writer. run() then pumps blocks from reader to plug-in to writer, noting trouble
 * only in the ok flag, which finish() turns into a message once the file is closed and delivered.
 * Since ok and clippedSamples are plain members, finish() must wait until run() has returned; only
 * framesDone is atomic, so progress() can be polled meanwhile.
 */
#include "Renderer.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace
{
/** Copies all of a file descriptor's bytes into a file. */
bool copyDescriptorToFile (int descriptor, const juce::File& file, juce::String& error)
{
    // FileOutputStream appends to a file that already exists, so the copy is right only for a
    // fresh name such as inTemporaryFolder() supplies.
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
    {
        error = out.getStatus().getErrorMessage();
        return false;
    }

    char buffer[1 << 16];
    for (;;)
    {
        // A pipe may hand over fewer bytes than the buffer holds; only a count of 0 means the
        // sender has closed it.
        const auto count = ::read (descriptor, buffer, sizeof (buffer));
        if (count == 0)
            break;
        if (count < 0)
        {
            // A signal arrived before any byte did: nothing is lost, so the read is simply
            // repeated.
            if (errno == EINTR)
                continue;
            error = juce::String (std::strerror (errno));
            return false;
        }
        if (!out.write (buffer, static_cast<size_t> (count)))
        {
            error = out.getStatus().failed() ? out.getStatus().getErrorMessage() : "the disk may be full";
            return false;
        }
    }
    // The stream buffers its writes, so a full disk may show up only here, after every write() has
    // reported success.
    out.flush();
    if (out.getStatus().failed())
    {
        error = out.getStatus().getErrorMessage();
        return false;
    }
    return true;
}

/** Copies a file's bytes to a file descriptor. */
bool copyFileToDescriptor (const juce::File& file, int descriptor, juce::String& error)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
    {
        error = in.getStatus().getErrorMessage();
        return false;
    }

    char buffer[1 << 16];
    for (;;)
    {
        const auto count = in.read (buffer, sizeof (buffer));
        if (count <= 0)
            return true;

        for (juce::int64 done = 0; done < count;)
        {
            // A pipe can accept part of a chunk. If it takes 40000 of 65536 bytes, done becomes
            // 40000 and the next turn offers the remaining 25536 from there.
            const auto written = ::write (descriptor, buffer + done, static_cast<size_t> (count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                error = juce::String (std::strerror (errno));
                return false;
            }
            done += written;
        }
    }
}
} // namespace

std::unique_ptr<RenderTask> RenderTask::open (const RenderJob& job, const RenderOptions& options,
                                              const juce::File& pluginBundle, const VstPresetFile* preset,
                                              juce::String& error)
{
    // The constructor is private, which std::make_unique cannot reach. Each early return below
    // destroys the task together with whatever it has acquired so far.
    std::unique_ptr<RenderTask> task (new RenderTask());
    auto& t = *task;
    t.destination = job.output;

    const auto fromStandardInput = job.input == RenderOptions::standardInput();
    auto source = job.input;
    t.name = fromStandardInput ? juce::String ("standard input") : job.input.getFullPathName();

    if (fromStandardInput)
    {
        // A pipe cannot be read twice: keep a copy to read the header's promise against.
        t.inputCopy = std::make_unique<ScratchFile> (ScratchFile::inTemporaryFolder (".wav"));
        if (!copyDescriptorToFile (STDIN_FILENO, t.inputCopy->getFile(), error))
        {
            error = "cannot read standard input into " + t.inputCopy->getFile().getFullPathName() + ": " + error;
            return nullptr;
        }
        source = t.inputCopy->getFile();
    }
    else if (!source.existsAsFile())
    {
        error = "cannot read " + t.name + ": " + (source.isDirectory() ? "it is a folder" : "no such file");
        return nullptr;
    }

    // The input is opened before the plug-in because its sample rate and channel count decide how
    // the plug-in is loaded.
    t.input = openAudioInput (source, t.name, error);
    if (t.input.reader == nullptr)
        return nullptr;
    t.inputWarning = t.input.warning;

    auto& reader = *t.input.reader;
    const auto channels = static_cast<int> (reader.numChannels);
    const auto toStandardOutput = t.destination == RenderOptions::standardOutput();
    const auto writtenAs = toStandardOutput ? juce::File ("standard-output.wav") : t.destination;
    t.format = chooseSampleFormat (reader, writtenAs, options.bits);

    t.plugin = HostedPlugin::load (pluginBundle, reader.sampleRate, channels, error);
    // Settings are applied before prepare(), and only if loading succeeded. Either call leaves its
    // reason in error, which is then prefixed with the input's name.
    if (t.plugin == nullptr || !t.plugin->applySettings (options, preset, error))
    {
        error = (fromStandardInput ? t.name : job.input.getFileName()) + ": " + error;
        return nullptr;
    }

    juce::File target;
    if (toStandardOutput)
    {
        // WAV needs its header rewritten once the length is known, which a pipe can't take:
        // render into a scratch file and copy it out when complete.
        t.outputSpool = std::make_unique<ScratchFile> (ScratchFile::inTemporaryFolder (".wav"));
        target = t.outputSpool->getFile();
    }
    else
    {
        if (t.destination.isDirectory())
        {
            error = "cannot write " + t.destination.getFullPathName() + ": it is a folder";
            return nullptr;
        }
        // Checked before any temporary file is opened, so the message can name the missing folder
        // instead of a failed open.
        if (!t.destination.getParentDirectory().isDirectory())
        {
            error = "cannot write " + t.destination.getFullPathName() + ": its folder does not exist";
            return nullptr;
        }
        // Written beside the destination under a temporary name; only a complete file is renamed.
        t.pending = std::make_unique<PendingFile> (t.destination);
        target = t.pending->file();
    }

    const auto shownDestination = toStandardOutput ? juce::String ("standard output") : t.destination.getFullPathName();
    auto fileStream = std::make_unique<juce::FileOutputStream> (target);
    if (!fileStream->openedOk())
    {
        error = "cannot write " + shownDestination + ": " + fileStream->getStatus().getErrorMessage();
        return nullptr;
    }

    // The concrete stream type was needed for openedOk() and getStatus(); from here on the stream
    // is handled through its base class.
    std::unique_ptr<juce::OutputStream> stream = std::move (fileStream);
    t.writer = createAudioWriter (writtenAs, stream, reader.sampleRate, channels, t.format, error);
    if (t.writer == nullptr)
    {
        error = "cannot write " + shownDestination + ": " + error;
        return nullptr;
    }

    // Comes last, so the plug-in is prepared only when nothing else can fail; finish() makes the
    // matching release() call.
    t.plugin->prepare();
    return task;
}

// Matters for a task dropped before finish(), which otherwise leaves writer null already. The
// declaration order also destroys writer first; the explicit reset keeps that true if members are
// rearranged.
RenderTask::~RenderTask()
{
    writer.reset(); // before the scratch and pending files go
}

void RenderTask::run()
{
    auto& reader = *input.reader;
    const auto channels = static_cast<int> (reader.numChannels);
    const auto length = input.frames;
    juce::AudioBuffer<float> buffer (channels, HostedPlugin::blockSize);

    for (juce::int64 position = 0; position < length && ok; position += HostedPlugin::blockSize)
    {
        // The last block is cut to what remains: with blocks of 512, an input of 1000 frames is
        // read as 512 and then 488.
        const auto count = static_cast<int> (juce::jmin<juce::int64> (HostedPlugin::blockSize, length - position));
        // The final argument reuses the existing allocation, which suffices because count never
        // exceeds blockSize.
        buffer.setSize (channels, count, false, false, true);
        ok = reader.read (&buffer, 0, count, position, true, channels > 1);
        plugin->process (buffer);

        // Counted before writing, while the values above full scale still exist. Each channel
        // counts separately: a stereo frame of 1.2 and -1.1 adds 2, and exactly 1.0 adds nothing.
        // Float output can hold such values, so it is not counted.
        if (!format.isFloat())
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < count; ++i)
                    clippedSamples += std::abs (buffer.getSample (ch, i)) > 1.0f ? 1 : 0;

        // After a failed read nothing is written, and the loop condition ends the render.
        ok = ok && writer->writeFromAudioSampleBuffer (buffer, 0, count);
        // Relaxed order is enough because the number is only displayed; no other data is read on
        // the strength of it.
        framesDone.store (position + count, std::memory_order_relaxed);
    }
}

double RenderTask::progress() const noexcept
{
    // An empty input counts as finished, which also avoids dividing by zero.
    return input.frames > 0
               ? static_cast<double> (framesDone.load (std::memory_order_relaxed)) / static_cast<double> (input.frames)
               : 1.0;
}

juce::String RenderTask::finish (juce::StringArray& warnings)
{
    plugin->release();
    // Has to precede the copy or rename below, since until then the target may lack its final
    // header and last samples.
    writer.reset(); // finishes the file: headers, sizes, the FLAC stream's end

    if (inputWarning.isNotEmpty())
        warnings.add (inputWarning);

    const auto shownDestination =
        outputSpool != nullptr ? juce::String ("standard output") : destination.getFullPathName();
    if (!ok)
        return "writing " + shownDestination + " failed (is the disk full?)";

    if (outputSpool != nullptr)
    {
        juce::String error;
        if (!copyFileToDescriptor (outputSpool->getFile(), STDOUT_FILENO, error))
            return "cannot write standard output: " + error;
    }
    else if (!pending->commit())
    {
        return "cannot write " + shownDestination + ": renaming the finished file into place failed";
    }

    // Reached only when the output has been delivered, so a failed render reports its error
    // without this warning.
    if (clippedSamples > 0)
        warnings.add ((outputSpool != nullptr ? juce::String ("standard output") : destination.getFileName()) + ": "
                      + juce::String (clippedSamples)
                      + " samples went above full scale and were clipped in the integer output; lower --output, "
                        "or write 32-bit float (--bits 32)");
    return {};
}
