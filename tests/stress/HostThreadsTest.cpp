// Hosts call a plug-in from several threads at once: audio on the audio thread while the main
// thread creates and destroys instances, moves parameters, opens editors and restores state,
// and some hosts restore state from a background thread.

#include "StressSupport.h"

#include <atomic>
#include <random>
#include <thread>

using namespace stress;

namespace
{
class HostThreads : public LoadedBundle
{
};

/** Runs an instance's audio on its own thread until stopped, the way a host's audio callback
    does, and keeps count of any block that came out non-finite or out of bounds. */
class AudioThread
{
public:
    /** makeChanges, when given, fills the parameter changes for each block (audio thread). */
    AudioThread (Instance& pluginIn, std::function<void (ParameterChanges&, std::mt19937&)> makeChangesIn = {}) :
        plugin (pluginIn), makeChanges (std::move (makeChangesIn)), thread ([this] { run(); })
    {
        while (blocks.load() < 4)
            std::this_thread::yield();
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        keepRunning.store (false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks{ 0 }, badBlocks{ 0 }, refusedBlocks{ 0 };

private:
    void run()
    {
        std::mt19937 random (99);
        std::uniform_int_distribution<int> size (1, 256);
        ParameterChanges changes;
        while (keepRunning.load())
        {
            changes.clear();
            if (makeChanges)
                makeChanges (changes, random);

            auto audio = constant (2, size (random), 0.5f);
            if (plugin.process (audio, makeChanges ? &changes : nullptr) != kResultOk)
                refusedBlocks.fetch_add (1);
            if (!finiteAndBounded (audio))
                badBlocks.fetch_add (1);
            blocks.fetch_add (1);
        }
    }

    Instance& plugin;
    std::function<void (ParameterChanges&, std::mt19937&)> makeChanges;
    std::atomic<bool> keepRunning{ true };
    std::thread thread;
};

TEST_F (HostThreads, AudioRunsOnWhileOtherInstancesComeAndGo)
{
    Instance playing (*module);
    ASSERT_TRUE (playing.activate (48000.0, 256));
    AudioThread audio (playing);

    constexpr int cycles = 40;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        Instance other (*module);
        if (cycle % 2 == 0)
        {
            ASSERT_TRUE (other.activate (44100.0, 128));
            auto block = constant (2, 128, 0.5f);
            ASSERT_EQ (other.process (block), kResultOk);
            ASSERT_TRUE (finiteAndBounded (block));
        }
    }

    audio.stop();
    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_EQ (audio.badBlocks.load(), 0);
    EXPECT_EQ (audio.refusedBlocks.load(), 0);

    // The playing instance was never disturbed: it sits at its settled default sound.
    auto block = constant (2, 64, 0.5f);
    ASSERT_EQ (playing.process (block), kResultOk);
    EXPECT_NEAR (block[1].back(), settledDefaults, tolerance);
}

// Automation on the audio thread against the message thread moving the same parameters,
// saving and restoring state, and opening and closing the editor.
TEST_F (HostThreads, AutomationAgainstTheMessageThread)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (44100.0, 2048));
    const auto savedDefaults = plugin.getState();
    ASSERT_FALSE (savedDefaults.empty());

    const Vst::ParamID ids[]{ inputId, mixId, outputId };
    AudioThread audio (plugin,
                       [&] (ParameterChanges& changes, std::mt19937& random)
                       {
                           std::uniform_real_distribution<double> unit (-0.1, 1.1);
                           for (const auto id : ids)
                               changes.add (id, 0, unit (random));
                       });

    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    constexpr int rounds = 300;
    int editorsOpened = 0;
    for (int round = 0; round < rounds; ++round)
    {
        for (const auto id : ids)
            plugin.controller->setParamNormalized (id, round % 50 == 7 ? std::nan ("") : unit (random));

        if (round % 10 == 0)
        {
            const auto state = plugin.getState();
            EXPECT_FALSE (state.empty());
            EXPECT_EQ (plugin.setState (round % 20 == 0 ? savedDefaults : state), kResultOk);
            plugin.syncControllerState();
        }

        if (round % 25 == 0)
        {
            auto view = plugin.createEditorView();
            EXPECT_TRUE (view);
            editorsOpened += view ? 1 : 0;
        }
    }

    audio.stop();
    EXPECT_EQ (audio.badBlocks.load(), 0) << "of " << audio.blocks.load() << " blocks";
    EXPECT_EQ (audio.refusedBlocks.load(), 0);
    RecordProperty ("audio_blocks", audio.blocks.load());
    RecordProperty ("editors_opened", editorsOpened);

    // Quiet again: the defaults restored give the designed sound.
    ASSERT_EQ (plugin.setState (savedDefaults), kResultOk);
    auto block = constant (2, 2048, 0.5f);
    plugin.process (block);
    block = constant (2, 64, 0.5f);
    plugin.process (block);
    EXPECT_NEAR (block[1].back(), settledDefaults, tolerance);
}

// Some hosts restore a project's state from a worker thread while audio keeps running.
TEST_F (HostThreads, StateSetFromABackgroundThreadWhileAudioRuns)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 2048));

    // Two saved states: the defaults, and 12 dB of drive.
    const auto defaults = plugin.getState();
    {
        ParameterChanges changes;
        setControls (changes, 12.0, 1.0, 0.0);
        auto block = constant (2, 16, 0.5f);
        plugin.process (block, &changes);
    }
    const auto driven = plugin.getState();
    ASSERT_NE (defaults, driven);

    AudioThread audio (plugin);
    constexpr int restores = 200;
    std::thread restorer (
        [&]
        {
            for (int i = 0; i < restores; ++i)
            {
                EXPECT_EQ (plugin.setState (i % 2 == 0 ? defaults : driven), kResultOk);
                EXPECT_FALSE (plugin.getState().empty());
            }
        });
    restorer.join();
    audio.stop();

    EXPECT_EQ (audio.badBlocks.load(), 0) << "of " << audio.blocks.load() << " blocks";
    EXPECT_EQ (audio.refusedBlocks.load(), 0);

    // The last restore (the driven one) is what sounds now.
    auto block = constant (2, 2048, 0.5f);
    plugin.process (block);
    block = constant (2, 64, 0.5f);
    plugin.process (block);
    EXPECT_NEAR (block[1].back(), settledDrive12, tolerance);
    EXPECT_EQ (plugin.getState(), driven);
}
} // namespace
