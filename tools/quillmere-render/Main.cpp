// quillmere-render: runs audio files through the Quillmere Vocal Saturation Plugin, loaded as
// a VST 3 host loads it, and writes the results; draws what the settings do; saves them as a
// VST 3 preset.

#include "HostedPlugin.h"
#include "PendingFile.h"
#include "PluginLocator.h"
#include "Renderer.h"
#include "SettingsPlot.h"
#include "VstPresetFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
enum ExitCode
{
    done = 0,
    fileOrProcessingError = 1,
    usageError = 2
};

const juce::String componentClassId (QUILLMERE_COMPONENT_CLASS_ID);

void report (const juce::String& message) { std::cerr << "quillmere-render: " << message << std::endl; }

int fail (const juce::String& message, int exitCode)
{
    report (message);
    return exitCode;
}

bool readPreset (const juce::File& file, VstPresetFile& preset, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || !file.loadFileAsData (bytes))
    {
        error = "cannot read the preset " + file.getFullPathName() + ": no such file";
        return false;
    }

    if (!VstPresetFile::fromBytes (bytes, preset, error))
    {
        error = file.getFileName() + " is " + error;
        return false;
    }

    if (!preset.classId.equalsIgnoreCase (componentClassId))
    {
        error = file.getFileName() + " is a preset for another plug-in (class " + preset.classId + ")";
        return false;
    }
    return true;
}

juce::String savePreset (const juce::File& destination, const juce::File& bundle, const RenderOptions& options,
                         const VstPresetFile* startingPreset)
{
    juce::String error;
    auto plugin = HostedPlugin::load (bundle, 48000.0, 2, error);
    VstPresetFile preset;
    if (plugin == nullptr || !plugin->applySettings (options, startingPreset, error)
        || !plugin->saveState (preset, componentClassId, error))
        return error;

    if (!destination.getParentDirectory().isDirectory())
        return "cannot write " + destination.getFullPathName() + ": its folder does not exist";

    const auto bytes = preset.toBytes();
    PendingFile pending (destination);
    if (!pending.writeAndCommit (bytes.getData(), bytes.getSize()))
        return "cannot write " + destination.getFullPathName();
    return {};
}

juce::String writePlot (const juce::File& destination, const juce::File& bundle, const RenderOptions& options,
                        const VstPresetFile* preset)
{
    SettingsAnalysis analysis;
    if (const auto error = analysis.measure (bundle, options, preset); error.isNotEmpty())
        return error;

    auto title = analysis.controls;
    if (options.presetFile != juce::File())
        title = "\"" + options.presetFile.getFileNameWithoutExtension() + "\": " + title;

    const auto image = drawSettingsPlot (analysis, title);

    if (!destination.getParentDirectory().isDirectory())
        return "cannot write " + destination.getFullPathName() + ": its folder does not exist";

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (!format.writeImageToStream (image, png))
        return "cannot encode the plot as PNG";

    PendingFile pending (destination);
    if (!pending.writeAndCommit (png.getData(), png.getDataSize()))
        return "cannot write " + destination.getFullPathName();
    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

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

    if (options->outputDirectory != juce::File() && !options->outputDirectory.isDirectory())
        return fail ("the output folder " + options->outputDirectory.getFullPathName()
                         + " does not exist; create it first",
                     fileOrProcessingError);

    VstPresetFile preset;
    const auto hasPreset = options->presetFile != juce::File();
    if (hasPreset && !readPreset (options->presetFile, preset, error))
        return fail (error, fileOrProcessingError);
    const auto* presetToApply = hasPreset ? &preset : nullptr;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    auto bundle = options->pluginBundle;
    if (bundle == juce::File())
        bundle = findPluginBundle();

    if (!bundle.isDirectory())
        return fail ("no plug-in bundle found"
                         + (options->pluginBundle == juce::File()
                                ? juce::String (" (looked beside the tool, in ~/.vst3 and /usr/lib/vst3; use --plugin)")
                                : ": " + bundle.getFullPathName() + " is not a folder"),
                     fileOrProcessingError);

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
    for (int i = 0; i < count; ++i)
    {
        const auto& input = options->inputFiles.getReference (i);
        RenderJob job{ input, options->outputFor (input), input.getFileName() };
        if (count > 1)
            job.progressLabel = "[" + juce::String (i + 1) + "/" + juce::String (count) + "] " + job.progressLabel;
        attempt (renderFile (job, *options, bundle, presetToApply));
    }

    if (failures > 0 && count > 1)
        report (juce::String (failures) + " of the requested outputs failed");

    return failures == 0 ? done : fileOrProcessingError;
}
