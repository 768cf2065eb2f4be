#pragma once

#include "AudioFiles.h"
#include "HostedPlugin.h"
#include "PendingFile.h"
#include "RenderOptions.h"
#include "VstPresetFile.h"

#include <atomic>

/** What a render is to do with one input file. */
struct RenderJob
{
    juce::File input, output;
};

/** One input's rendering through its own plug-in instance. open() and finish() run on the
    message thread (where the plug-in is created, set up and let go); run() on any thread, at
    the same time as other renders. */
class RenderTask
{
public:
    /** Reads the input (standard input is copied to a scratch file first), loads the plug-in
        with the options' settings (preset first, when given) and opens the output. On failure
        returns null with a one-line message in error; no output file is left behind. */
    static std::unique_ptr<RenderTask> open (const RenderJob& job, const RenderOptions& options,
                                             const juce::File& pluginBundle, const VstPresetFile* preset,
                                             juce::String& error);

    ~RenderTask();

    /** Runs every frame of the input through the plug-in into the output. */
    void run();

    /** Completes the output (renamed into place, or copied to standard output). Returns an
        empty string on success, else a one-line message; warnings go to the list. */
    juce::String finish (juce::StringArray& warnings);

    /** The share of the input rendered so far, 0 to 1; safe to read from any thread. */
    double progress() const noexcept;

    /** How the messages name the input. */
    const juce::String& getName() const noexcept { return name; }

private:
    RenderTask() = default;

    juce::String name, inputWarning;
    juce::File destination;
    std::unique_ptr<ScratchFile> inputCopy, outputSpool;
    std::unique_ptr<PendingFile> pending;
    AudioInput input;
    SampleFormat format;
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::atomic<juce::int64> framesDone{ 0 };
    juce::int64 clippedSamples = 0;
    bool ok = true;
};
