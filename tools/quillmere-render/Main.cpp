// quillmere-render: runs audio files through the Quillmere Vocal Saturation Plugin, loaded as
// a VST 3 host loads it, and writes the results; draws what the settings do; saves them as a
// VST 3 preset.

#include "HostedPlugin.h"
#include "PendingFile.h"
#include "PluginLocator.h"
#include "ProgressBar.h"
#include "Renderer.h"
#include "SettingsPlot.h"
#include "TemporaryFiles.h"
#include "VstPresetFile.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <list>
#include <thread>

namespace
{
enum ExitCode
{
    done = 0,
    fileOrProcessingError = 1,
    usageError = 2
};

// The class that loaded presets must carry and that saved presets are stamped with.
const juce::String componentClassId (QUILLMERE_COMPONENT_CLASS_ID);

// Messages go to standard error, because with "-o -" standard output carries the rendered audio.
void report (const juce::String& message) { std::cerr << "quillmere-render: " << message << std::endl; }

int fail (const juce::String& message, int exitCode)
{
    report (message);
    return exitCode;
}

// Fills preset only for a file that parses and belongs to this plug-in; otherwise returns false
// with a complete message in error.
bool readPreset (const juce::File& file, VstPresetFile& preset, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData (bytes))
    {
        error = "cannot read the preset " + file.getFullPathName() + ": no such file";
        return false;
    }

    // The parser's error is worded to follow "is", so the file name goes in front of it.
    if (!VstPresetFile::fromBytes (bytes, preset, error))
    {
        error = file.getFileName() + " is " + error;
        return false;
    }

    // Class IDs are compared without regard to case, so "AB12" and "ab12" count as the same class.
    if (!preset.classId.equalsIgnoreCase (componentClassId))
    {
        error = file.getFileName() + " is a preset for another plug-in (class " + preset.classId + ")";
        return false;
    }
    return true;
}

/** Writes a small output in one go under a temporary name; a message with the reason if it fails. */
juce::String writeWholeFile (const juce::File& destination, const void* data, size_t size)
{
    const auto failure = "cannot write " + destination.getFullPathName() + ": ";
    // Both checks come before the temporary file is created beside the destination, and each gives
    // a clearer reason than a failed open would.
    if (destination.isDirectory())
        return failure + "it is a folder";
    if (!destination.getParentDirectory().isDirectory())
        return failure + "its folder does not exist";

    // On an early return the destructor removes the temporary file, so an existing destination
    // keeps its old contents.
    PendingFile pending (destination);
    juce::String error;
    if (!pending.writeAndCommit (data, size, error))
        return failure + error;
    return {};
}

// Lets the plug-in itself produce the state: an instance takes the starting preset and the flags,
// then its state is read back. No audio is processed here. Returns an empty string on success.
juce::String savePreset (const juce::File& destination, const juce::File& bundle, const RenderOptions& options,
                         const VstPresetFile* startingPreset)
{
    juce::String error;
    auto plugin = HostedPlugin::load (bundle, 48000.0, 2, error);
    VstPresetFile preset;
    // The order matters: the null check guards the calls after it, and the state is read only once
    // the settings are in. The first step to fail leaves its reason in error.
    if (plugin == nullptr || !plugin->applySettings (options, startingPreset, error)
        || !plugin->saveState (preset, componentClassId, error))
        return error;

    const auto bytes = preset.toBytes();
    return writeWholeFile (destination, bytes.getData(), bytes.getSize());
}

juce::String writePlot (const juce::File& destination, const juce::File& bundle, const RenderOptions& options,
                        const VstPresetFile* preset)
{
    SettingsAnalysis analysis;
    if (const auto error = analysis.measure (bundle, options, preset); error.isNotEmpty())
        return error;

    // The controls text is filled in by measure(), so the title can only be built after it. With a
    // preset "Warm.vstpreset" it becomes "Warm" in quotes, a colon, then the controls.
    auto title = analysis.controls;
    if (options.presetFile != juce::File())
        title = "\"" + options.presetFile.getFileNameWithoutExtension() + "\": " + title;

    const auto image = drawSettingsPlot (analysis, title);

    // The picture is encoded in memory first, so an encoding failure never touches the
    // destination.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (!format.writeImageToStream (image, png))
        return "cannot encode the plot as PNG";

    return writeWholeFile (destination, png.getData(), png.getDataSize());
}

/** Renders the inputs, several at once, each through its own plug-in instance, under one
    progress bar. The plug-ins are created, set up and let go here on the message thread; only
    the rendering itself runs on the workers. */
class Batch
{
public:
    // Options and bundle are held by reference and the preset by pointer, so the caller must keep
    // them alive until run() returns. A null preset means none was given.
    Batch (const RenderOptions& o, const juce::File& b, const VstPresetFile* p) :
        options (o), bundle (b), preset (p), progress ({}, !o.quiet)
    {
    }

    /** Renders every input; returns the number that failed. */
    int run()
    {
        const auto count = options.inputFiles.size();
        const auto jobs = options.jobCount();
        int next = 0;

        // Runs until nothing is left to start and nothing is still rendering. With 5 inputs and 2
        // jobs, inputs 0 and 1 start, and input 2 starts on the pass after either one finishes.
        while (next < count || !running.empty())
        {
            while (static_cast<int> (running.size()) < jobs && next < count)
                start (next++);

            // Wakes early when a worker signals, and after 100 ms at the latest so that the bar
            // keeps moving. One wake-up may stand for several finished workers, so the whole list
            // is scanned each time.
            finished.wait (100);
            for (auto it = running.begin(); it != running.end();)
            {
                if (it->done.load())
                {
                    // The worker sets done before it signals, so it may still be running at this
                    // point. Joining first makes sure it has let go of the entry and the event
                    // before the entry is erased.
                    it->worker.join();
                    juce::StringArray warnings;
                    // Only a non-empty message from finish() counts as a failure; warnings are
                    // printed without changing the count.
                    attempt (it->task->finish (warnings));
                    for (const auto& warning : warnings)
                        say ("warning: " + warning);
                    it = running.erase (it);
                    ++completed;
                }
                else
                {
                    ++it;
                }
            }
            showProgress();
        }
        progress.finish();
        return failures;
    }

private:
    // One render in flight. The atomic flag can't be moved, so entries are built in place in the
    // list.
    struct Running
    {
        std::unique_ptr<RenderTask> task;
        std::atomic<bool> done{ false };
        std::thread worker;
    };

    // Opens the task on the calling thread and hands only its run() to a new worker.
    void start (int index)
    {
        const auto& input = options.inputFiles.getReference (index);
        juce::String error;
        auto task = RenderTask::open ({ input, options.outputFor (input) }, options, bundle, preset, error);
        if (task == nullptr)
        {
            // An input that can't be opened counts as completed too, so the bar can still reach
            // 100% and the batch goes on with the next one.
            attempt (error);
            ++completed;
            return;
        }

        // A std::list keeps its elements in place when others are added or erased, so the worker's
        // reference to entry stays valid. A vector would break this.
        auto& entry = running.emplace_back();
        entry.task = std::move (task);
        entry.worker = std::thread (
            [this, &entry]
            {
                entry.task->run();
                // Set after run() has returned, because the main loop takes the flag as leave to
                // join and call finish().
                entry.done.store (true);
                finished.signal();
            });
    }

    void showProgress()
    {
        const auto count = options.inputFiles.size();
        // Finished inputs count as 1 and running ones as their fraction: with 4 inputs, 2
        // completed and one halfway, the share is 2.5 / 4 = 0.625. progress() is read here while
        // the worker is still rendering.
        double share = completed;
        for (const auto& entry : running)
            share += entry.task->progress();

        if (count == 1)
            progress.setLabel (options.inputFiles.getFirst() == RenderOptions::standardInput()
                                   ? juce::String ("standard input")
                                   : options.inputFiles.getFirst().getFileName());
        else
            progress.setLabel ("[" + juce::String (completed) + "/" + juce::String (count) + " done]");
        progress.update (share / count);
    }

    void say (const juce::String& message)
    {
        // Clears the bar first, or the message would be printed on the end of its line.
        progress.finish();
        report (message);
    }

    void attempt (const juce::String& message)
    {
        if (message.isNotEmpty())
        {
            say (message);
            ++failures;
        }
    }

    const RenderOptions& options;
    const juce::File& bundle;
    const VstPresetFile* preset;
    ProgressBar progress;
    juce::WaitableEvent finished;
    std::list<Running> running;
    int completed = 0, failures = 0;
};
} // namespace

int main (int argc, char* argv[])
{
    // Comes first, so that the handlers are in place before any temporary file exists.
    TemporaryFiles::installSignalHandlers();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Looked for ahead of parsing, so help is shown even when the rest of the command line is
    // wrong.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << RenderOptions::help() << std::endl;
        return done;
    }

    if (args.isEmpty())
    {
        std::cerr << RenderOptions::usage() << std::endl;
        return usageError;
    }

    juce::String error;
    const auto options = RenderOptions::parse (args, error);
    if (!options.has_value())
        return fail (error + "\n" + RenderOptions::usage(), usageError);

    // Depends on the disk rather than on the command line's form, so it ends with status 1, not 2.
    if (options->outputDirectory != juce::File() && !options->outputDirectory.isDirectory())
        return fail ("the output folder " + options->outputDirectory.getFullPathName()
                         + " does not exist; create it first",
                     fileOrProcessingError);

    VstPresetFile preset;
    const auto hasPreset = options->presetFile != juce::File();
    if (hasPreset && !readPreset (options->presetFile, preset, error))
        return fail (error, fileOrProcessingError);
    // Null tells the calls below that there is no preset to apply; otherwise it points at the
    // local above, which outlives them.
    const auto* presetToApply = hasPreset ? &preset : nullptr;

    // Makes this the message thread for plug-in hosting. It lives until main returns, after the
    // plug-in instances created below are gone.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    auto bundle = options->pluginBundle;
    if (bundle == juce::File())
        bundle = findPluginBundle();

    // A VST 3 bundle is a folder, so a plain file given with --plugin is turned away here too.
    if (!bundle.isDirectory())
    {
        juce::StringArray looked;
        for (const auto& candidate : candidatePluginBundles())
            looked.add (candidate.getParentDirectory().getFullPathName());
        return fail ("no plug-in bundle found"
                         + (options->pluginBundle == juce::File()
                                ? " (looked in " + looked.joinIntoString (", ") + "; use --plugin PATH.vst3)"
                                : ": " + bundle.getFullPathName() + " is not a folder"),
                     fileOrProcessingError);
    }

    if (options->verbose)
        report ("plug-in: " + bundle.getFullPathName());

    // A failed preset or plot is counted but doesn't stop the outputs after it.
    int failures = 0;
    const auto attempt = [&failures] (const juce::String& message)
    {
        if (message.isNotEmpty())
        {
            report (message);
            ++failures;
        }
    };

    if (options->savePresetFile != juce::File())
        attempt (savePreset (options->savePresetFile, bundle, *options, presetToApply));

    if (options->plotFile != juce::File())
        attempt (writePlot (options->plotFile, bundle, *options, presetToApply));

    const auto count = options->inputFiles.size();
    if (count > 0)
        failures += Batch (*options, bundle, presetToApply).run();

    if (failures > 0 && count > 1)
        report (juce::String (failures) + " of the requested outputs failed");

    // The count itself is not returned: an exit status keeps only 8 bits, so 256 failures would
    // look like success.
    return failures == 0 ? done : fileOrProcessingError;
}
