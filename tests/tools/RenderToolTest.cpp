// quillmere-render through its real command line: exit codes, messages, the files it writes,
// and rendered samples compared with the processor run in-process exactly as a host runs it.

#include "tests/support/RenderToolSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace rendertool;

// Gives each test a scratch folder of its own, in which it makes its inputs, runs the real command
// and reads back what was written. GoogleTest builds a new fixture object for each test, so the
// folder and the JUCE set-up are not shared between tests.
class RenderTool : public ::testing::Test
{
protected:
    // A failed assertion here makes GoogleTest skip the test body, so a missing tool or bundle
    // shows up as one clear message with its path instead of a row of failed renders.
    void SetUp() override
    {
        ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        ASSERT_TRUE (folder.createDirectory());
    }

    // Runs after a failed test body too, so outputs do not pile up in the temporary folder.
    void TearDown() override { folder.deleteRecursively(); }

    // Only builds a path and creates nothing. Relative paths such as "out/a.wav" work as well,
    // which the tests use to reach into subfolders.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Writes the standard test signal to a file and returns its samples as written. */
    juce::AudioBuffer<float> makeInput (const juce::String& name, int channels, double sampleRate, int bits,
                                        int samples = 3000)
    {
        // The signal is written and then read back, so for integer formats the returned samples
        // already carry the file's rounding. They are what the tool will read, and so the right
        // input for the in-process reference.
        const auto signal = testSignal (channels, samples, sampleRate);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and cannot be used in a function that returns one. If the file cannot be read back, the
        // caller gets an empty buffer.
        EXPECT_TRUE (writeAudio (file (name), signal, sampleRate, bits));
        auto written = readAudio (file (name));
        return written.has_value() ? written->samples : juce::AudioBuffer<float>();
    }

    // Keeps JUCE's message manager alive for the whole test. Being a member, it outlives any
    // processor that is a local variable of a test body.
    juce::ScopedJuceInitialiser_GUI juce;
    // createTempFile only picks an unused name; the folder exists once SetUp has created it.
    juce::File folder = juce::File::createTempFile ("quillmere-render-test");
};

// ---------------------------------------------------------------------------------------------
TEST_F (RenderTool, RendersWhatTheProcessorComputesInProcess)
{
    // The flags go to the command and the settings to the in-process processor. Both must describe
    // the same sound, or the comparison fails for a reason that has nothing to do with the tool.
    struct Case
    {
        const char* name;
        int channels;
        double sampleRate;
        juce::StringArray flags;
        Settings settings;
    };
    // A value without a flag must equal the parameter's default: input 0 dB, mix 1, output 0 dB.
    // So "full drive", which passes no --mix, expects 1.0, and "dry only", which passes no
    // --input, expects 0. The last case expects 7.345 to become 7.35 and 0.333 to become 0.33.
    const Case cases[] = {
        { "defaults, stereo 48 kHz", 2, 48000.0, {}, {} },
        { "units as words, mono 44.1 kHz",
          1,
          44100.0,
          { "--input", "12 dB", "--mix", "0.8", "--output", "-9 dB" },
          { 12.0f, 0.8f, -9.0f } },
        { "full drive, stereo 96 kHz", 2, 96000.0, { "--input", "30", "--output", "-36" }, { 30.0f, 1.0f, -36.0f } },
        { "dry only", 2, 44100.0, { "--mix", "0", "--output=-6" }, { 0.0f, 0.0f, -6.0f } },
        { "off-grid values snap like a host's",
          1,
          48000.0,
          { "--input", "7.345", "--mix", "0.333" },
          { 7.35f, 0.33f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A 32-bit float input is rendered to a float file by default, so no integer rounding or
        // clipping comes between the two results and the plain tolerance is enough.
        const auto input = makeInput ("in.wav", c.channels, c.sampleRate, 32);
        juce::StringArray args{ file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName(), "--plugin",
                                bundle.getFullPathName() };
        args.addArray (c.flags);

        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_TRUE (rendered.has_value());
        EXPECT_TRUE (rendered->isFloat);
        EXPECT_EQ (rendered->sampleRate, c.sampleRate);
        EXPECT_LE (maxDifference (rendered->samples, renderInProcess (input, c.sampleRate, c.settings)), tolerance);
    }
}

// Renders one loud signal twice, to float and to 24-bit integer. The float file must match the
// reference even above 1.0, without a warning, while the integer file must stay within 1.0 and the
// tool must say that it clipped.
TEST_F (RenderTool, FloatOutputKeepsSamplesAboveFullScaleAndIntegerOutputWarnsAboutClipping)
{
    const auto input = makeInput ("in.wav", 2, 48000.0, 32);
    const auto expected = renderInProcess (input, 48000.0, { 12.0f, 1.0f, 0.0f });
    // Makes sure that the signal really goes well above full scale. With a quieter one neither the
    // float check nor the clipping warning would prove anything.
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 2.0f);

    auto run =
        runTool ({ file ("in.wav").getFullPathName(), "-o", file ("float.wav").getFullPathName(), "--input", "12" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("clipped")) << run.output;
    const auto floatOut = readAudio (file ("float.wav"));
    ASSERT_TRUE (floatOut.has_value());
    EXPECT_LE (maxDifference (floatOut->samples, expected), tolerance);

    // The input is the same float file as before, so only --bits 24 turns the output into integers
    // and brings on the warning.
    run = runTool ({ file ("in.wav").getFullPathName(), "-o", file ("int.wav").getFullPathName(), "--input", "12",
                     "--bits", "24" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("went above full scale and were clipped in the integer output")) << run.output;
    const auto intOut = readAudio (file ("int.wav"));
    ASSERT_TRUE (intOut.has_value());
    EXPECT_EQ (intOut->bits, 24);
    EXPECT_LE (intOut->samples.getMagnitude (0, intOut->samples.getNumSamples()), 1.0f);
}

// Runs each conversion and checks the bit depth, sample type, rate, channel count and length as
// well as the samples. Without --bits the output takes over the input's depth where its format can
// hold it.
TEST_F (RenderTool, ReadsAndWritesWavAiffAndFlacInTheInputsFormatUnlessToldOtherwise)
{
    // The output format follows from the file extension. The expected depth and sample type are
    // those found on reading the file back, not those asked for.
    struct Case
    {
        const char* input;
        int inputBits;
        const char* output;
        juce::StringArray flags;
        int expectedBits;
        bool expectedFloat;
    };
    const Case cases[] = {
        { "in.wav", 16, "out.wav", {}, 16, false },
        { "in.wav", 24, "out.flac", {}, 24, false },
        { "in.aiff", 16, "out.aiff", {}, 16, false },
        { "in.wav", 32, "out.aiff", {}, 24, false }, // AIFF holds no float: 24-bit
        { "in.flac", 24, "out.wav", {}, 24, false },
        { "in.flac", 16, "out.wav", { "--bits", "32" }, 32, true },
        { "in.wav", 32, "out.flac", { "--bits", "16" }, 16, false },
        { "in.aiff", 24, "out.wav", { "--bits", "24" }, 24, false },
    };

    for (const auto sampleRate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.input) + " " + juce::String (c.inputBits) + " -> " + c.output + " at "
                          + juce::String (sampleRate));
            // The rate also picks the channel count, so two rates cover both layouts: 44100 gives
            // 1 + 0, mono, and 96000 gives 1 + 1, stereo.
            const auto input =
                makeInput (c.input, 1 + static_cast<int> (sampleRate > 50000.0), sampleRate, c.inputBits);
            juce::StringArray args{ file (c.input).getFullPathName(),
                                    "-o",
                                    file (c.output).getFullPathName(),
                                    "--input",
                                    "6",
                                    "--output",
                                    "-24" };
            args.addArray (c.flags);

            const auto run = runTool (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;

            const auto rendered = readAudio (file (c.output));
            ASSERT_TRUE (rendered.has_value());
            EXPECT_EQ (rendered->bits, c.expectedBits);
            EXPECT_EQ (rendered->isFloat, c.expectedFloat);
            EXPECT_EQ (rendered->sampleRate, sampleRate);
            EXPECT_EQ (rendered->samples.getNumChannels(), input.getNumChannels());
            EXPECT_EQ (rendered->samples.getNumSamples(), input.getNumSamples());

            // The first block glides in from fully dry at 0 dB, above full scale: integer
            // files clip it. One step of the integer grid adds to the processing tolerance
            // (JUCE scales by 2^(bits-1) - 1 when writing and by 2^(bits-1) when reading).
            auto expected = renderInProcess (input, sampleRate, { 6.0f, 1.0f, -24.0f });
            // Float files keep values above full scale, so the reference is clipped only where the
            // output is an integer file.
            if (!c.expectedFloat)
                expected = clippedToFullScale (expected);
            // One integer step is 2^(1 - bits): 2^-15, about 0.00003, for 16 bits and 2^-23 for
            // 24. Float output adds nothing. The factor 1.01 below leaves a little room, so that
            // an error of exactly one step does not fail through float rounding.
            const auto quantisation = c.expectedFloat ? 0.0f : std::pow (2.0f, static_cast<float> (1 - c.expectedBits));
            EXPECT_LE (maxDifference (rendered->samples, expected), tolerance + quantisation * 1.01f);
            // Several cases write to the same name; removing the file keeps a later case from
            // reading an earlier result.
            file (c.output).deleteFile();
        }
}

// Asks for 30 dB of input gain together with --bypass, so processing that still took place would
// show clearly. Input and output are both float, which is why the difference must be exactly zero,
// with no tolerance.
TEST_F (RenderTool, BypassPassesTheAudioThroughUnchanged)
{
    const auto input = makeInput ("in.wav", 2, 48000.0, 32);
    const auto run = runTool (
        { file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName(), "--input", "30", "--bypass" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (maxDifference (rendered->samples, input), 0.0f);
}

TEST_F (RenderTool, SeveralInputsGoToTheOutputFolderUnderTheirOwnNamesAndOneFailureSparesTheRest)
{
    const auto a = makeInput ("a.wav", 2, 48000.0, 32);
    const auto b = makeInput ("b.flac", 1, 44100.0, 24);
    ASSERT_TRUE (file ("out").createDirectory());

    // The missing file stands between two good ones, so finding b.flac in the folder shows that
    // the failure did not end the batch. The exit code is still 1, because one input failed.
    const auto run = runTool ({ file ("a.wav").getFullPathName(), file ("missing.wav").getFullPathName(),
                                file ("b.flac").getFullPathName(), "--out-dir", file ("out").getFullPathName(), "--mix",
                                "0.5", "--output", "-12" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("missing.wav: no such file")) << run.output;
    EXPECT_EQ (filesIn (file ("out")), juce::StringArray ({ "a.wav", "b.flac" }));

    const Settings settings{ 0.0f, 0.5f, -12.0f };
    const auto renderedA = readAudio (file ("out/a.wav"));
    const auto renderedB = readAudio (file ("out/b.flac"));
    // Both results are dereferenced below, so the test has to stop here if either could not be
    // read.
    ASSERT_TRUE (renderedA.has_value() && renderedB.has_value());
    EXPECT_LE (maxDifference (renderedA->samples, renderInProcess (a, 48000.0, settings)), tolerance);
    // b.flac stays a 24-bit integer file, so its reference is clipped and one step of 2^-23 is
    // allowed on top. a.wav is float and needs neither.
    EXPECT_LE (maxDifference (renderedB->samples, clippedToFullScale (renderInProcess (b, 44100.0, settings))),
               tolerance + std::pow (2.0f, -23.0f) * 1.01f);
}

// ---------------------------------------------------------------------------------------------
TEST_F (RenderTool, RefusesWhatItCannotDoWithAMessageAndTheRightExitCodeAndWritesNothing)
{
    // Only the file matters here, so the returned samples are dropped.
    makeInput ("in.wav", 2, 48000.0, 24);
    juce::AudioBuffer<float> threeChannels (3, 256);
    threeChannels.clear();
    ASSERT_TRUE (writeAudio (file ("three.wav"), threeChannels, 48000.0, 16));
    ASSERT_TRUE (file ("notes.wav").replaceWithText ("not audio at all"));
    ASSERT_TRUE (file ("bad.vstpreset").replaceWithText ("VST3 but nothing else of a preset"));
    ASSERT_TRUE (file ("out.wav.d").createDirectory());

    // A preset that is well formed but names another plug-in's class.
    juce::MemoryBlock foreign;
    ASSERT_TRUE (factoryPresets.getChildFile ("Forward Lead.vstpreset").loadFileAsData (foreign));
    // The class id is 32 characters long and begins at byte 8 of a preset. Changing its first
    // character leaves the rest of the file well formed, so the refusal must come from comparing
    // ids. This needs the plug-in's own id to begin with something other than 0.
    static_cast<char*> (foreign.getData())[8] = '0';
    ASSERT_TRUE (file ("foreign.vstpreset").replaceWithData (foreign.getData(), foreign.getSize()));

    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();

    // The message is only a part of what the tool must print, so the text around it can change
    // without touching the table.
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 stands for a command line that is wrong in itself, such as an unknown option, a
    // value out of range or an output that would replace its input. Code 1 stands for a
    // well-formed command that fails on what the files, folders or bundle turn out to be.
    const Case cases[] = {
        { {}, 2, "usage: quillmere-render" },
        { { in }, 2, "no output given" },
        { { "-o", out }, 2, "no input file given" },
        { { in, "-o", out, "--frobnicate" }, 2, "unknown option --frobnicate" },
        { { in, "-o", out, "--input" }, 2, "--input needs a value" },
        { { in, "-o", out, "--input", "loud" }, 2, "--input takes a number in dB, not \"loud\"" },
        { { in, "-o", out, "--input", "31" }, 2, "outside Input's range 0 to 30 dB" },
        { { in, "-o", out, "--mix", "1.5" }, 2, "outside Mix's range 0 to 1" },
        { { in, "-o", out, "--output", "3 dB" }, 2, "outside Output's range -36 to 0 dB" },
        { { in, in, "-o", out }, 2, "several inputs need --out-dir" },
        { { in, "-o", out, "--out-dir", folder.getFullPathName() }, 2, "not both" },
        { { in, "-o", file ("out.mp3").getFullPathName() }, 2, "use .wav, .aiff or .flac" },
        { { in, "-o", out, "--bits", "20" }, 2, "--bits takes 16, 24 (integer) or 32 (float)" },
        { { in, "-o", file ("out.flac").getFullPathName(), "--bits", "32" }, 2, "16 or 24-bit integers" },
        { { in, "-o", in }, 2, "would overwrite the input" },
        { { in, "--out-dir", folder.getFullPathName() }, 2, "would overwrite the input" },
        { { "--plot", file ("plot.jpg").getFullPathName() }, 2, "ending in .png" },
        { { "--save-preset", file ("x.fxp").getFullPathName() }, 2, "ending in .vstpreset" },
        { { file ("nothing.wav").getFullPathName(), "-o", out }, 1, "nothing.wav: no such file" },
        { { file ("notes.wav").getFullPathName(), "-o", out }, 1, "not a WAV, AIFF or FLAC file" },
        { { file ("three.wav").getFullPathName(), "-o", out }, 1, "3 channels; the plug-in takes mono or stereo" },
        { { in, "-o", out, "--plugin", file ("none.vst3").getFullPathName() }, 1, "none.vst3 is not a folder" },
        { { in, "-o", out, "--plugin", folder.getFullPathName() }, 1, "no VST 3 plug-in found" },
        { { in, "-o", out, "--preset", file ("absent.vstpreset").getFullPathName() }, 1, "no such file" },
        { { in, "-o", out, "--preset", file ("bad.vstpreset").getFullPathName() }, 1, "not a VST 3 preset" },
        { { in, "-o", out, "--preset", file ("foreign.vstpreset").getFullPathName() }, 1, "for another plug-in" },
        { { in, "--out-dir", file ("absent").getFullPathName() }, 1, "does not exist; create it first" },
        { { in, "-o", file ("absent/out.wav").getFullPathName() }, 1, "its folder does not exist" },
    };

    // Taken after the inputs are in place and compared after each case, so a leftover output or
    // temporary file is blamed on the command that made it.
    const auto before = filesIn (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runTool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (filesIn (folder), before);
    }
}

// Covers two moments of failure: before any audio is read, where an earlier output must survive,
// and at the very end, when the finished render cannot be put in its place.
TEST_F (RenderTool, AFailedRenderLeavesNoPartialFileAndKeepsAnExistingOutput)
{
    makeInput ("in.wav", 2, 48000.0, 24);
    ASSERT_TRUE (file ("notes.wav").replaceWithText ("not audio at all"));
    ASSERT_TRUE (file ("keep.wav").replaceWithText ("an earlier render"));
    // The finished file cannot be renamed onto a folder that holds something.
    ASSERT_TRUE (file ("taken.wav").createDirectory());
    ASSERT_TRUE (file ("taken.wav").getChildFile ("inside").replaceWithText ("x"));

    auto run = runTool ({ file ("notes.wav").getFullPathName(), "-o", file ("keep.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (file ("keep.wav").loadFileAsString(), "an earlier render");

    // The input is good here, so the render itself can succeed and only the last step, moving the
    // result to its final name, fails.
    run = runTool ({ file ("in.wav").getFullPathName(), "-o", file ("taken.wav").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("cannot write")) << run.output;
    // The exact listing shows that no temporary file stayed behind and that the folder in the way
    // is still there.
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "in.wav", "keep.wav", "notes.wav", "taken.wav" }));
}

TEST_F (RenderTool, HelpReadsLikeAManualAndTheManualPageCoversTheSameOptions)
{
    const auto run = runTool ({ "--help" });
    ASSERT_EQ (run.exitCode, 0);

    // Manual page sources write a hyphen in an option as a backslash and a hyphen. Turning these
    // into plain hyphens lets the same option names be looked up in both texts.
    const auto manual = manualPage.loadFileAsString().replace ("\\-", "-");
    for (const auto* section : { "NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES" })
    {
        EXPECT_TRUE (run.output.contains (section)) << section;
        EXPECT_TRUE (manual.contains (".SH " + juce::String (section))) << section;
    }
    // One list is checked against both the help text and the manual page, so an option dropped
    // from either is caught. A new option has to be added here to be covered.
    for (const auto* option : { "-o", "--out-dir", "--input", "--mix", "--output", "--preset", "--bypass", "--bits",
                                "--plot", "--save-preset", "--quiet", "--plugin" })
    {
        EXPECT_TRUE (run.output.contains (option)) << option;
        EXPECT_TRUE (manual.contains (option)) << option;
    }
}

TEST_F (RenderTool, ShowsAProgressBarOnlyOnATerminalAndNotWhenQuiet)
{
    // 48000 samples are one second of audio, sixteen times the usual 3000, which gives the bar
    // more to report on.
    makeInput ("in.wav", 2, 48000.0, 32, 48000);
    // Quoted because script hands the command to a shell, where a space in a path would split it.
    // The piped run further down passes its arguments as a list and uses the path unquoted.
    const auto in = file ("in.wav").getFullPathName().quoted ('\'');
    const auto out = file ("out.wav").getFullPathName().quoted ('\'');

    // script(1) gives the tool a terminal; the bar is told to show at once for this test.
    const auto onTerminal = [&] (const juce::String& extra)
    {
        const auto command = "QUILLMERE_RENDER_PROGRESS_DELAY_MS=0 " + tool.getFullPathName().quoted ('\'') + " " + in
                             + " -o " + out + extra;
        juce::ChildProcess process;
        process.start (juce::StringArray{ "script", "-qec", command, "/dev/null" });
        // Reads until the output ends, before waiting for the process: a child whose pipe is full
        // would block, and waiting first could use up the 60 seconds.
        auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return text;
    };

    const auto shown = onTerminal ("");
    EXPECT_TRUE (shown.contains ("in.wav [")) << shown;
    EXPECT_TRUE (shown.contains ("%")) << shown;
    EXPECT_FALSE (onTerminal (" --quiet").contains ("%"));

    // Through a pipe (not a terminal) the tool stays silent, even with the bar due at once.
    juce::ChildProcess piped;
    // There is no shell here to set the variable in front of the command, so env does it.
    ASSERT_TRUE (
        piped.start (juce::StringArray{ "env", "QUILLMERE_RENDER_PROGRESS_DELAY_MS=0", tool.getFullPathName(),
                                        file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName() }));
    const auto pipedOutput = piped.readAllProcessOutput();
    // containsAnyOf looks for either character, so a percent sign or a carriage return alone is
    // enough to fail.
    EXPECT_FALSE (pipedOutput.containsAnyOf ("%\r")) << pipedOutput;
}

// ---------------------------------------------------------------------------------------------
TEST_F (RenderTool, SavedPresetIsAVst3PresetHoldingTheComponentStateAsTheProcessorWritesIt)
{
    // No audio file is given: saving a preset is a complete job in itself.
    const auto run = runTool ({ "--input", "12.5", "--mix", "0.5", "--output", "-6", "--save-preset",
                                file ("mine.vstpreset").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("mine.vstpreset").loadFileAsData (bytes));
    // The header takes 48 bytes: 4 for "VST3", 4 for the version, 32 for the class id and 8 for
    // the offset of the chunk list. The fixed-offset reads below depend on this check.
    ASSERT_GT (bytes.getSize(), 48u);
    const auto* data = static_cast<const char*> (bytes.getData());
    EXPECT_EQ (juce::String (data, 4), "VST3");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (data + 4), 1u);
    EXPECT_EQ (juce::String (data + 8, 32), componentClassId);

    const auto listOffset = static_cast<size_t> (juce::ByteOrder::littleEndianInt64 (data + 40));
    // The list is 4 bytes of name, 4 of entry count and one 20-byte entry: a 4-byte id, an 8-byte
    // offset and an 8-byte size. Ending exactly at the end of the file rules out a second entry
    // and keeps the reads below inside the data.
    ASSERT_EQ (listOffset + 4 + 4 + 20, bytes.getSize()); // one entry
    EXPECT_EQ (juce::String (data + listOffset, 4), "List");
    EXPECT_EQ (juce::String (data + listOffset + 8, 4), "Comp");
    // The component chunk starts right after the 48-byte header, with no gap.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (data + listOffset + 12), 48);

    // The chunk is the processor's own block followed by JUCE's trailer with "Bypass" off.
    Processor processor;
    const auto setPlain = [&] (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // setValueNotifyingHost takes a value from 0 to 1, so the plain dB or mix value has to be
        // converted first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    setPlain ("input", 12.5f);
    // The --mix flag sets the parameter whose id is "compMix"; the ids are part of the saved state
    // and differ from the option names.
    setPlain ("compMix", 0.5f);
    setPlain ("output", -6.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto chunk = componentChunk (file ("mine.vstpreset"));
    // After the processor's state come 8 zero bytes, a value tree, 8 bytes for its size and the 15
    // characters "JUCEPrivateData". Being larger than the state plus these 31 bytes means that the
    // tree is not empty, and it keeps the subtraction below from wrapping around.
    ASSERT_GT (chunk.getSize(), state.getSize() + 8 + 8 + 15);
    EXPECT_EQ (juce::MemoryBlock (chunk.getData(), state.getSize()), state);
    const auto* tail = static_cast<const char*> (chunk.getData()) + state.getSize();
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (tail), 0);
    EXPECT_EQ (juce::String (static_cast<const char*> (chunk.getData()) + chunk.getSize() - 15, 15), "JUCEPrivateData");

    // The tree begins after the 8 zero bytes, and its length is what remains once the state and
    // the 31 fixed bytes are taken away.
    juce::ValueTree trailer = juce::ValueTree::readFromData (tail + 8, chunk.getSize() - state.getSize() - 8 - 8 - 15);
    EXPECT_EQ (trailer.getType().toString(), "JUCEPrivateData");
    EXPECT_FALSE (static_cast<bool> (trailer.getProperty ("Bypass")));
}

TEST_F (RenderTool, FactoryPresetsLoadAndRenderAsTheirStateSaysAndFlagsOverrideThem)
{
    // The complete set of presets in the order filesIn returns them; adding, removing or renaming
    // one means changing this list.
    const juce::StringArray expected{ "Crunchy Double.vstpreset", "Forward Lead.vstpreset", "Gentle Warmth.vstpreset",
                                      "Parallel Grit.vstpreset", "Radio Voice.vstpreset" };
    ASSERT_EQ (filesIn (factoryPresets), expected);

    const auto input = makeInput ("in.wav", 2, 48000.0, 32);
    for (const auto& name : expected)
    {
        SCOPED_TRACE (name);
        const auto preset = factoryPresets.getChildFile (name);
        const auto state = componentChunk (preset);
        ASSERT_GT (state.getSize(), 9u);
        // This marker is what JUCE writes in front of a processor state stored as XML.
        EXPECT_EQ (juce::String (static_cast<const char*> (state.getData()), 4), "VC2!");

        const auto run = runTool ({ file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName(),
                                    "--preset", preset.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = readAudio (file ("out.wav"));
        ASSERT_TRUE (rendered.has_value());
        // The reference loads the state stored in the preset itself, so changing a preset's values
        // needs no change in this loop.
        EXPECT_LE (maxDifference (rendered->samples, renderInProcess (input, 48000.0, {}, &state)), tolerance);
    }

    // Forward Lead is Input 10 dB, Mix 0.8, Output -14 dB; a flag given as well wins.
    const auto run =
        runTool ({ file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName(), "--preset",
                   factoryPresets.getChildFile ("Forward Lead.vstpreset").getFullPathName(), "--mix", "0.3" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = readAudio (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    // Only the mix differs from the preset, 0.3 instead of 0.8. The flag must replace that one
    // value and leave input and output as the preset set them.
    EXPECT_LE (maxDifference (rendered->samples, renderInProcess (input, 48000.0, { 10.0f, 0.3f, -14.0f })), tolerance);
}

TEST_F (RenderTool, PlotIsAPictureOfTheCurveAndTheHarmonics)
{
    const auto run = runTool ({ "--input", "12", "--output", "-9", "--plot", file ("plot.png").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The picture is the only file in the folder, so plotting needs no audio and leaves no
    // temporary file.
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "plot.png" }));

    const auto image = juce::ImageFileFormat::loadFrom (file ("plot.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 520);

    // The curve and the odd-harmonic bars are drawn in the product's red, the even bars in green.
    const auto countNear = [&] (juce::Colour colour, int x0, int x1)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // A pixel counts when its red, green and blue differences add up to less than 12.
                // For the red 180, 68, 44, a pixel of 183, 70, 47 differs by 8 and counts; one of
                // 186, 72, 48 differs by 14 and does not.
                count += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                                     + std::abs (p.getBlue() - colour.getBlue())
                                 < 12
                             ? 1
                             : 0;
            }
        return count;
    };
    // The limits are lower bounds, far from exact counts, so small changes in drawing pass. The
    // picture is searched in halves, split at x = 600, because the curve and the odd bars share a
    // colour.
    EXPECT_GT (countNear (juce::Colour (0xffb4442c), 0, 600), 400);     // the transfer curve
    EXPECT_GT (countNear (juce::Colour (0xffb4442c), 600, 1200), 5000); // odd harmonics
    // A curve that is symmetric about zero produces odd harmonics only, so a clear area of green
    // needs the asymmetry to be in the plotted curve.
    EXPECT_GT (countNear (juce::Colour (0xff3f7f74), 600, 1200), 2000); // even harmonics: the curve is asymmetric
}
} // namespace
