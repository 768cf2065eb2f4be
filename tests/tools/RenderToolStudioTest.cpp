// quillmere-render as a studio uses it, through its real command line: which bundle it loads,
// what it makes of cut-off, streamed and piped audio, what an interrupted run leaves
// behind, and that rendering several files at once changes no byte.

#include "tests/support/RenderToolSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using rendertool::filesIn;
using rendertool::tool;
const juce::File& builtBundle = rendertool::bundle;
const juce::String bundleName (builtBundle.getFileName());

/** A child process started with its own environment additions, current folder and standard
    streams taken from files (or FIFOs); its exit status is waited for. */
class Child
{
public:
    struct Setup
    {
        juce::StringArray args;        // the program and its arguments
        juce::StringArray environment; // NAME=value, added to (or replacing in) the test's own
        juce::File folder;             // the child's current folder; empty: the test's
        juce::File standardInput, standardOutput, standardError; // empty: /dev/null, a file, a file
    };

    explicit Child (const Setup& s)
    {
        juce::StringArray command;
        if (s.folder != juce::File())
            command.addArray ({ "env", "-C", s.folder.getFullPathName() });
        else
            command.add ("env");
        command.addArray (s.environment);
        command.addArray (s.args);

        std::vector<std::string> storage;
        for (const auto& arg : command)
            storage.push_back (arg.toStdString());
        std::vector<char*> argv;
        for (auto& arg : storage)
            argv.push_back (arg.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto redirect = [&] (int fd, const juce::File& file, int flags)
        {
            const auto path = file == juce::File() ? juce::String ("/dev/null") : file.getFullPathName();
            posix_spawn_file_actions_addopen (&actions, fd, path.toRawUTF8(), flags, 0644);
        };
        redirect (STDIN_FILENO, s.standardInput, O_RDONLY);
        redirect (STDOUT_FILENO, s.standardOutput, O_WRONLY | O_CREAT | O_TRUNC);
        redirect (STDERR_FILENO, s.standardError, O_WRONLY | O_CREAT | O_TRUNC);

        started = posix_spawnp (&pid, "env", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Child()
    {
        if (started && !waited)
        {
            ::kill (pid, SIGKILL);
            waitForExit();
        }
    }

    bool hasStarted() const { return started; }
    void sendSignal (int signalNumber) const { ::kill (pid, signalNumber); }

    /** The exit code, or -1 when the child ended otherwise (killed by a signal). */
    int waitForExit()
    {
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        waited = true;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

private:
    pid_t pid = 0;
    bool started = false, waited = false;
};

/** Polls until the condition holds or 60 s have passed; true when it held. */
template <typename Condition>
bool eventually (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

/** A test signal with both polarities that is not a whole number of blocks long. */
juce::AudioBuffer<float> testSignal (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, 0.6f * std::sin (0.013f * static_cast<float> (i * (ch + 1))));
    return buffer;
}

bool writeWav (const juce::File& file, int channels, int frames, int bits, double sampleRate = 48000.0)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (testSignal (channels, frames), 0, frames);
}

/** The samples of an audio file JUCE reads, by content. */
std::optional<juce::AudioBuffer<float>> readSamples (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    if (reader == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> samples (static_cast<int> (reader->numChannels),
                                      static_cast<int> (reader->lengthInSamples));
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    return samples;
}

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x == y;
}

class RenderToolStudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (scratch.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    struct Result
    {
        int exitCode;
        juce::String errors; // standard error
    };

    /** Runs the tool with an empty home folder and a temporary folder of the test's own. */
    Result run (juce::StringArray args, const juce::File& program = tool, const juce::File& cwd = {},
                const juce::File& in = {}, const juce::File& out = {})
    {
        args.insert (0, program.getFullPathName());
        Child child ({ args, environment(), cwd, in, out, file ("stderr.txt") });
        if (!child.hasStarted())
            return { -1, "did not start" };
        const auto code = child.waitForExit();
        const auto errors = file ("stderr.txt").loadFileAsString();
        file ("stderr.txt").deleteFile();
        return { code, errors };
    }

    juce::StringArray environment() const
    {
        return { "HOME=" + home.getFullPathName(), "TMPDIR=" + scratch.getFullPathName(),
                 "QUILLMERE_RENDER_PROGRESS_DELAY_MS=0" };
    }

    juce::File folder = juce::File::createTempFile ("quillmere-render-studio");
    juce::File home = folder.getChildFile ("home"), scratch = folder.getChildFile ("tmp");
};

/** Lays out a decoy bundle (a folder with a module that is no plug-in) under the given name. */
void makeDecoyBundle (const juce::File& bundle)
{
    const auto module =
        bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    ASSERT_TRUE (module.getParentDirectory().createDirectory());
    ASSERT_TRUE (module.replaceWithText ("a decoy, not a plug-in"));
}

// ---------------------------------------------------------------------------------------------
TEST_F (RenderToolStudio, FindsTheBundleFromWhereTheToolReallyIsNeverFromTheCurrentFolderOrTheBuildPath)
{
    ASSERT_TRUE (writeWav (file ("in.wav"), 2, 3000, 24));

    // A decoy under the bundle's name in the folder the user renders in.
    const auto work = file ("work");
    makeDecoyBundle (work.getChildFile (bundleName));
    const auto decoyPath = work.getChildFile (bundleName).getFullPathName();

    // The build tree's tool, reached through a link on PATH and called by its bare name, finds
    // the build tree's bundle under its own prefix.
    const auto links = file ("links");
    ASSERT_TRUE (links.createDirectory());
    ASSERT_TRUE (tool.createSymbolicLink (links.getChildFile ("quillmere-render"), true));

    const auto buildTreeBundle = tool.getParentDirectory().getSiblingFile ("lib/vst3").getChildFile (bundleName);
    auto result = run ({ "--verbose", file ("in.wav").getFullPathName(), "-o", file ("out.wav").getFullPathName() },
                       links.getChildFile ("quillmere-render"), work);
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    EXPECT_TRUE (result.errors.contains ("plug-in: " + buildTreeBundle.getFullPathName())) << result.errors;
    EXPECT_FALSE (result.errors.contains (decoyPath)) << result.errors;

    // A copy of the tool in a prefix with no bundle: the build tree's bundle, where earlier
    // builds looked, and the decoy are both passed over.
    const auto prefix = file ("prefix");
    ASSERT_TRUE (prefix.getChildFile ("bin").createDirectory());
    const auto copy = prefix.getChildFile ("bin/quillmere-render");
    ASSERT_TRUE (tool.copyFileTo (copy));
    ASSERT_TRUE (copy.setExecutePermission (true));

    juce::String systemBundle;
    for (const auto* system : { "/usr/local/lib/vst3", "/usr/lib/vst3" })
        if (systemBundle.isEmpty() && juce::File (system).getChildFile (bundleName).isDirectory())
            systemBundle = juce::File (system).getChildFile (bundleName).getFullPathName();

    result = run ({ "-v", file ("in.wav").getFullPathName(), "-o", file ("copy.wav").getFullPathName() }, copy, work);
    EXPECT_FALSE (result.errors.contains (decoyPath)) << result.errors;
    EXPECT_FALSE (result.errors.contains (builtBundle.getFullPathName())) << result.errors;
    EXPECT_FALSE (result.errors.contains (buildTreeBundle.getFullPathName())) << result.errors;
    if (systemBundle.isEmpty())
    {
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.errors.contains ("no plug-in bundle found")) << result.errors;
        EXPECT_TRUE (result.errors.contains (prefix.getChildFile ("lib/vst3").getFullPathName())) << result.errors;
    }
    else
    {
        EXPECT_TRUE (result.errors.contains ("plug-in: " + systemBundle)) << result.errors;
    }

    // With a bundle in the copy's own prefix (a link to the built one) and another in ~/.vst3,
    // the prefix wins; without the prefix's, ~/.vst3 is next.
    ASSERT_TRUE (prefix.getChildFile ("lib/vst3").createDirectory());
    ASSERT_TRUE (builtBundle.createSymbolicLink (prefix.getChildFile ("lib/vst3").getChildFile (bundleName), true));
    ASSERT_TRUE (home.getChildFile (".vst3").createDirectory());
    ASSERT_TRUE (builtBundle.createSymbolicLink (home.getChildFile (".vst3").getChildFile (bundleName), true));
    result = run ({ "-v", file ("in.wav").getFullPathName(), "-o", file ("prefix.wav").getFullPathName() }, copy, work);
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    EXPECT_TRUE (result.errors.contains (
        "plug-in: " + prefix.getChildFile ("lib/vst3").getChildFile (bundleName).getFullPathName()))
        << result.errors;

    ASSERT_TRUE (prefix.getChildFile ("lib/vst3").getChildFile (bundleName).deleteFile());
    result = run ({ "-v", file ("in.wav").getFullPathName(), "-o", file ("home.wav").getFullPathName() }, copy, work);
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    EXPECT_TRUE (
        result.errors.contains ("plug-in: " + home.getChildFile (".vst3").getChildFile (bundleName).getFullPathName()))
        << result.errors;
}

// ---------------------------------------------------------------------------------------------
/** Overwrites four little-endian bytes of a file. */
void patchUInt32 (const juce::File& file, juce::int64 offset, juce::uint32 value)
{
    juce::FileOutputStream out (file);
    out.setPosition (offset);
    out.writeInt (static_cast<int> (value));
}

TEST_F (RenderToolStudio, RendersTheFramesAWavReallyHoldsWhetherCutOffStreamedOrPiped)
{
    // 32-bit float stereo (which passes bypassed rendering bit for bit): 8 bytes a frame, the
    // data chunk last in the file.
    constexpr int frames = 5000, cutTo = 1640;
    ASSERT_TRUE (writeWav (file ("full.wav"), 2, frames, 32));
    const auto full = readSamples (file ("full.wav"));
    ASSERT_TRUE (full.has_value());
    const auto fileSize = file ("full.wav").getSize();
    const auto dataStart = fileSize - frames * 8;

    const auto copyOf = [&] (const juce::String& name)
    {
        EXPECT_TRUE (file ("full.wav").copyFileTo (file (name)));
        return file (name);
    };

    // Cut off after 1640 frames and half of the next.
    const auto cut = copyOf ("cut.wav");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file ("full.wav").loadFileAsData (bytes));
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), static_cast<size_t> (dataStart + cutTo * 8 + 4)));
    }

    // Headers of writers that could not go back to fill in the length.
    const auto streamed7f = copyOf ("streamed-7f.wav");
    patchUInt32 (streamed7f, 4, 0x7fffffffu);
    patchUInt32 (streamed7f, dataStart - 4, 0x7fffffffu);
    const auto streamedFF = copyOf ("streamed-ff.wav");
    patchUInt32 (streamedFF, 4, 0xffffffffu);
    patchUInt32 (streamedFF, dataStart - 4, 0xffffffffu);

    struct Case
    {
        juce::File input;
        int expectedFrames;
        bool warns;
    };
    const Case cases[] = {
        { cut, cutTo, true },
        { streamed7f, frames, false },
        { streamedFF, frames, false },
        { file ("full.wav"), frames, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input.getFileName());
        const auto out = file ("out-" + c.input.getFileName());
        const auto result = run ({ c.input.getFullPathName(), "-o", out.getFullPathName(), "--bypass", "--quiet" });
        ASSERT_EQ (result.exitCode, 0) << result.errors;

        const auto rendered = readSamples (out);
        ASSERT_TRUE (rendered.has_value());
        EXPECT_EQ (rendered->getNumSamples(), c.expectedFrames);
        // Bypassed, the frames that came out are the frames that went in, none made up.
        juce::AudioBuffer<float> expected (2, c.expectedFrames);
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, 0, *full, ch, 0, c.expectedFrames);
        for (int ch = 0; ch < 2 && rendered->getNumSamples() == c.expectedFrames; ++ch)
            for (int i = 0; i < c.expectedFrames; ++i)
                ASSERT_EQ (rendered->getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;

        const auto warningLines = juce::StringArray::fromLines (result.errors.trim());
        if (c.warns)
        {
            ASSERT_EQ (warningLines.size(), 1) << result.errors;
            EXPECT_TRUE (warningLines[0].contains ("warning")) << result.errors;
            EXPECT_TRUE (warningLines[0].contains (c.input.getFileName())) << result.errors;
            EXPECT_TRUE (warningLines[0].contains (juce::String (frames))) << result.errors;
            EXPECT_TRUE (warningLines[0].contains (juce::String (cutTo))) << result.errors;
        }
        else
        {
            EXPECT_TRUE (result.errors.isEmpty()) << result.errors;
        }
    }

    // An AIFF cut off likewise: its sound data is the file's last chunk too.
    {
        auto aiffStream = std::make_unique<juce::FileOutputStream> (file ("full.aiff"));
        std::unique_ptr<juce::AudioFormatWriter> aiff (
            juce::AiffAudioFormat().createWriterFor (aiffStream.get(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (aiff, nullptr);
        aiffStream.release();
        ASSERT_TRUE (aiff->writeFromAudioSampleBuffer (testSignal (2, frames), 0, frames));
    }
    juce::MemoryBlock aiffBytes;
    ASSERT_TRUE (file ("full.aiff").loadFileAsData (aiffBytes));
    const auto aiffCut = static_cast<size_t> (aiffBytes.getSize()) - static_cast<size_t> ((frames - cutTo) * 6);
    ASSERT_TRUE (file ("cut.aiff").replaceWithData (aiffBytes.getData(), aiffCut));
    {
        const auto result =
            run ({ file ("cut.aiff").getFullPathName(), "-o", file ("out-cut.aiff").getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.errors;
        EXPECT_TRUE (result.errors.contains ("cut.aiff: the header promises " + juce::String (frames)
                                             + " frames but the file holds " + juce::String (cutTo)))
            << result.errors;
        const auto rendered = readSamples (file ("out-cut.aiff"));
        ASSERT_TRUE (rendered.has_value());
        EXPECT_EQ (rendered->getNumSamples(), cutTo);
    }

    // sox writing a generated tone to a pipe cannot know its length: its header says 0x7FFFF000.
    auto result = run ({ "-c", "sox -n -r 44100 -c 1 -b 16 -t wav - synth 0.25 sine 300 2>/dev/null > '"
                                   + file ("sox-streamed.wav").getFullPathName() + "'" },
                       juce::File ("/bin/sh"));
    ASSERT_EQ (result.exitCode, 0);
    result = run ({ file ("sox-streamed.wav").getFullPathName(), "-o", file ("out-sox.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.errors;
    EXPECT_FALSE (result.errors.contains ("header promises")) << result.errors;
    const auto fromSox = readSamples (file ("out-sox.wav"));
    ASSERT_TRUE (fromSox.has_value());
    EXPECT_EQ (fromSox->getNumSamples(), 11025);

    // Through pipes, in (sox passes 16-bit samples through untouched) and out again on standard
    // output: the same bytes as the same render from and to files.
    ASSERT_TRUE (writeWav (file ("take.wav"), 2, frames, 16));
    result = run ({ "-c", "sox '" + file ("take.wav").getFullPathName() + "' -t wav - 2>/dev/null | '"
                              + tool.getFullPathName() + "' - -o '" + file ("from-pipe.wav").getFullPathName()
                              + "' --input 6" },
                  juce::File ("/bin/sh"));
    ASSERT_EQ (result.exitCode, 0) << result.errors;
    ASSERT_EQ (
        run ({ file ("take.wav").getFullPathName(), "-o", file ("from-file.wav").getFullPathName(), "--input", "6" })
            .exitCode,
        0);
    EXPECT_TRUE (sameBytes (file ("from-pipe.wav"), file ("from-file.wav")));

    result = run ({ file ("take.wav").getFullPathName(), "-o", "-", "--input", "6", "--verbose" }, tool, {}, {},
                  file ("stdout.wav"));
    ASSERT_EQ (result.exitCode, 0) << result.errors;
    EXPECT_TRUE (result.errors.contains ("plug-in:")) << result.errors; // on standard error only
    EXPECT_TRUE (sameBytes (file ("stdout.wav"), file ("from-file.wav")));

    EXPECT_EQ (filesIn (scratch), juce::StringArray()); // the pipes' scratch copies are gone
}

// ---------------------------------------------------------------------------------------------
TEST_F (RenderToolStudio, AnInterruptedRenderRemovesItsTemporaryFilesAndKeepsFinishedOutputs)
{
    ASSERT_TRUE (writeWav (file ("in.wav"), 2, 48000, 32)); // far more than a pipe holds
    juce::MemoryBlock wav;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (wav));

    const auto fifo = file ("pipe");
    struct Case
    {
        int signalNumber, exitCode;
        bool blockOnInput; // else the output on a pipe nobody reads
    };
    const Case cases[] = {
        { SIGINT, 130, true },  { SIGTERM, 143, true },  { SIGHUP, 129, true },
        { SIGINT, 130, false }, { SIGTERM, 143, false }, { SIGHUP, 129, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.signalNumber) + (c.blockOnInput ? " waiting for input" : " writing output"));
        const auto out = file ("out");
        ASSERT_TRUE (out.createDirectory());
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        juce::StringArray args{ tool.getFullPathName(), "--save-preset",
                                out.getChildFile ("done.vstpreset").getFullPathName() };
        int pipeEnd = -1;
        std::unique_ptr<Child> child;
        if (c.blockOnInput)
        {
            // Half a file on standard input, and the pipe held open (read and write, so that
            // neither end waits for the other to open).
            args.addArray ({ "-", "-o", out.getChildFile ("out.wav").getFullPathName() });
            pipeEnd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR);
            ASSERT_GE (pipeEnd, 0);
            child = std::make_unique<Child> (Child::Setup{ args, environment(), {}, fifo, {}, {} });
            ASSERT_EQ (::write (pipeEnd, wav.getData(), wav.getSize() / 2), static_cast<ssize_t> (wav.getSize() / 2));
        }
        else
        {
            args.addArray ({ file ("in.wav").getFullPathName(), "-o", "-" });
            pipeEnd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK); // opened, never read
            ASSERT_GE (pipeEnd, 0);
            child = std::make_unique<Child> (Child::Setup{ args, environment(), {}, {}, fifo, {} });
        }
        ASSERT_TRUE (child->hasStarted());

        // The render is under way once its scratch file exists; the preset was finished before.
        ASSERT_TRUE (eventually ([&] { return filesIn (scratch).size() > 0; }));
        child->sendSignal (c.signalNumber);
        EXPECT_EQ (child->waitForExit(), c.exitCode);
        ::close (pipeEnd);

        EXPECT_EQ (filesIn (scratch), juce::StringArray());
        EXPECT_EQ (filesIn (out), juce::StringArray ({ "done.vstpreset" }));
        EXPECT_GT (out.getChildFile ("done.vstpreset").getSize(), 48);

        ASSERT_TRUE (out.deleteRecursively());
        ASSERT_TRUE (fifo.deleteFile());
    }
}

// ---------------------------------------------------------------------------------------------
TEST_F (RenderToolStudio, SeveralJobsWriteTheSameBytesAsOne)
{
    // Inputs of different lengths, widths, rates and formats, so that jobs finish out of order.
    struct Input
    {
        const char* name;
        int channels, frames, bits;
        double sampleRate;
    };
    const Input inputs[] = {
        { "a.wav", 2, 90000, 24, 48000.0 }, { "b.wav", 1, 7000, 16, 44100.0 },  { "c.wav", 2, 30000, 32, 96000.0 },
        { "d.wav", 1, 513, 24, 48000.0 },   { "e.wav", 2, 60000, 16, 44100.0 }, { "f.wav", 2, 12000, 32, 48000.0 },
    };

    juce::StringArray args{ "--input", "18", "--mix", "0.7", "--output", "-12", "--quiet" };
    for (const auto& input : inputs)
    {
        ASSERT_TRUE (writeWav (file (input.name), input.channels, input.frames, input.bits, input.sampleRate));
        args.add (file (input.name).getFullPathName());
    }

    for (const auto* jobs : { "1", "4" })
    {
        ASSERT_TRUE (file (juce::String ("out") + jobs).createDirectory());
        auto withJobs = args;
        withJobs.addArray ({ "--jobs", jobs, "--out-dir", file (juce::String ("out") + jobs).getFullPathName() });
        const auto result = run (withJobs);
        ASSERT_EQ (result.exitCode, 0) << result.errors;
    }

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name);
        EXPECT_GT (file ("out1").getChildFile (input.name).getSize(), 44);
        EXPECT_TRUE (sameBytes (file ("out1").getChildFile (input.name), file ("out4").getChildFile (input.name)));
    }
}

TEST_F (RenderToolStudio, SeveralJobsShareOneProgressBar)
{
    juce::String inputs;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
    {
        ASSERT_TRUE (writeWav (file (name), 2, 96000, 24));
        inputs << " '" << file (name).getFullPathName() << "'";
    }
    ASSERT_TRUE (file ("out").createDirectory());

    // script(1) gives the tool a terminal; the bar is told to show at once.
    const auto command = "QUILLMERE_RENDER_PROGRESS_DELAY_MS=0 '" + tool.getFullPathName() + "'" + inputs
                         + " --jobs 3 --out-dir '" + file ("out").getFullPathName() + "'";
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray{ "script", "-qec", command, "/dev/null" }));
    const auto shown = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    // One bar for the batch, counting finished files; none of its own for a file.
    EXPECT_TRUE (shown.contains ("/3 done] [")) << shown;
    EXPECT_TRUE (shown.contains ("%")) << shown;
    EXPECT_FALSE (shown.contains ("a.wav [") || shown.contains ("b.wav [") || shown.contains ("c.wav [")) << shown;
    EXPECT_EQ (filesIn (file ("out")), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));
}

// ---------------------------------------------------------------------------------------------
TEST_F (RenderToolStudio, RefusesRepeatedOptionsAndSaysWhatAFileIsAndWhyAWriteFailed)
{
    ASSERT_TRUE (writeWav (file ("in.wav"), 2, 3000, 24));
    ASSERT_TRUE (file ("in.wav").copyFileTo (file ("take.txt"))); // a WAV by another name
    ASSERT_TRUE (file ("empty.wav").create());
    ASSERT_TRUE (file ("voice.wav").replaceWithData ("OggS\0\2\0\0\0\0\0\0\0\0", 14));
    ASSERT_TRUE (file ("taken.png").createDirectory());
    ASSERT_TRUE (file ("taken.png").getChildFile ("inside").create());
    // Where the preset's temporary file would go, a folder that is not empty.
    ASSERT_TRUE (file (".blocked.vstpreset.partial").getChildFile ("inside").create());

    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { { in, "-o", out, "--output", "-6", "--output", "-3" },
          2,
          "--output is given twice (--output -6, then --output -3)" },
        { { in, "-o", out, "--out", file ("b.wav").getFullPathName() }, 2, "--out is given twice" },
        { { in, "-o", out, "--mix=0.5", "--mix", "0.5" }, 2, "--mix is given twice" },
        { { in, "-o", out, "-q", "--quiet" }, 2, "--quiet is given twice" },
        { { in, "-o", out, "--jobs", "2", "-j", "3" }, 2, "--jobs is given twice" },
        { { in, "-o", out, "--jobs", "0" }, 2, "--jobs takes a whole number" },
        { { in, "-o", out, "--bypass=yes" }, 2, "--bypass takes no value" },
        { { "-", "-", "--out-dir", folder.getFullPathName() }, 2, "standard input (-) can be read only once" },
        { { "-", "--out-dir", folder.getFullPathName() }, 2, "render it with -o OUTPUT" },
        { { file ("empty.wav").getFullPathName(), "-o", out }, 1, "empty.wav: it is empty" },
        { { file ("voice.wav").getFullPathName(), "-o", out }, 1, "voice.wav: it is an Ogg file" },
        { { file ("voice.wav").getFullPathName(), "-o", out }, 1, "convert it first" },
        { { "--plot", file ("taken.png").getFullPathName() }, 1, "taken.png: it is a folder" },
        { { "--save-preset", file ("blocked.vstpreset").getFullPathName() }, 1, "blocked.vstpreset: Is a directory" },
        { { "--save-preset", file ("absent/x.vstpreset").getFullPathName() }, 1, "its folder does not exist" },
    };

    const auto before = filesIn (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.errors;
        EXPECT_TRUE (result.errors.contains (c.message)) << result.errors;
        EXPECT_EQ (filesIn (folder), before);
    }

    // Read by what it holds, the WAV named .txt renders.
    const auto result = run ({ file ("take.txt").getFullPathName(), "-o", out, "--bypass" });
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    const auto rendered = readSamples (file ("out.wav"));
    ASSERT_TRUE (rendered.has_value());
    EXPECT_EQ (rendered->getNumSamples(), 3000);
}
} // namespace
