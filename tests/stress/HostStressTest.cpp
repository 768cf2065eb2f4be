// What strict plug-in validators and real hosts do to a plug-in, through the built bundle: many
// lifecycles, odd rates and block sizes, calls without audio, suspend and resume, hostile audio
// and hostile parameter values. Every run is bounded; nothing here measures time.

#include "StressSupport.h"

#include <cfloat>
#include <cstring>
#include <random>

using namespace stress;

namespace
{
class HostStress : public LoadedBundle
{
};

/** Processes constant 0.5 in blocks of blockSize until framesWanted frames have passed;
    returns the last block. */
Channels runConstant (Instance& plugin, int numChannels, int blockSize, int framesWanted, bool& allFinite)
{
    Channels audio;
    for (int done = 0; done < framesWanted; done += blockSize)
    {
        audio = constant (numChannels, blockSize, 0.5f);
        EXPECT_EQ (plugin.process (audio), kResultOk);
        allFinite = allFinite && finiteAndBounded (audio);
    }
    return audio;
}

TEST_F (HostStress, SurvivesManyLifecyclesAndGivesTheSameSoundEachTime)
{
    constexpr int cycles = 150;
    Channels reference;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        Instance plugin (*module);
        if (cycle % 3 == 0)
            continue; // created, initialised, terminated and destroyed without ever processing

        ASSERT_TRUE (plugin.activate (44100.0, 256)) << cycle;
        auto audio = constant (2, 256, 0.5f);
        ASSERT_EQ (plugin.process (audio), kResultOk) << cycle;

        if (reference.empty())
            reference = audio;
        ASSERT_EQ (audio, reference) << "a fresh instance sounds like the first one, cycle " << cycle;
    }
}

TEST_F (HostStress, InstancesAtOnceStayIndependent)
{
    constexpr int numInstances = 8;
    constexpr int blocks = 12;

    // Each instance gets its own drive; a solo run of the same settings is the reference.
    const auto driveFor = [] (int index) { return 3.75 * index; };
    const auto runBlock = [&] (Instance& plugin, int index, int block)
    {
        ParameterChanges changes;
        if (block == 0)
            setControls (changes, driveFor (index), 1.0, 0.0);
        auto audio = constant (2, 128, 0.25f + 0.05f * static_cast<float> (index));
        EXPECT_EQ (plugin.process (audio, block == 0 ? &changes : nullptr), kResultOk);
        return audio;
    };

    std::vector<std::vector<Channels>> solo (numInstances);
    for (int index = 0; index < numInstances; ++index)
    {
        Instance plugin (*module);
        ASSERT_TRUE (plugin.activate (48000.0, 128));
        for (int block = 0; block < blocks; ++block)
            solo[static_cast<size_t> (index)].push_back (runBlock (plugin, index, block));
    }

    std::vector<std::unique_ptr<Instance>> together;
    for (int index = 0; index < numInstances; ++index)
    {
        together.push_back (std::make_unique<Instance> (*module));
        ASSERT_TRUE (together.back()->activate (48000.0, 128));
    }
    for (int block = 0; block < blocks; ++block)
        for (int index = 0; index < numInstances; ++index)
            ASSERT_EQ (runBlock (*together[static_cast<size_t> (index)], index, block),
                       solo[static_cast<size_t> (index)][static_cast<size_t> (block)])
                << "instance " << index << ", block " << block;
}

TEST_F (HostStress, SettlesToTheDesignedCurveAtEveryRateAndBlockSize)
{
    const double rates[]{ 8000.0,  11025.0, 1234.5678, 16000.0,  22050.0,  44100.0, 48000.0,
                          88200.0, 96000.0, 176400.0,  192000.0, 352800.0, 384000.0 };
    const int blockSizes[]{ 1, 2, 3, 17, 64, 511, 512, 1024, 4096, 8192 };

    for (const auto rate : rates)
    {
        // The mix glides in from dry over floor(0.02 * rate) smoother steps, two per sample.
        const auto rampSamples = static_cast<int> (std::floor (0.02 * rate) + 1.0) / 2 + 1;

        for (const auto blockSize : blockSizes)
        {
            Instance plugin (*module);
            ASSERT_TRUE (plugin.activate (rate, 8192)) << rate;

            bool allFinite = true;
            const auto last = runConstant (plugin, 2, blockSize, std::max (rampSamples, 2 * blockSize), allFinite);
            EXPECT_TRUE (allFinite) << rate << " Hz, blocks of " << blockSize;
            EXPECT_NEAR (last[0].back(), settledDefaults, tolerance) << rate << " Hz, blocks of " << blockSize;
            EXPECT_NEAR (last[1].back(), settledDefaults, tolerance) << rate << " Hz, blocks of " << blockSize;
        }
    }
}

TEST_F (HostStress, BlocksOfChangingSizeUpToTheMaximum)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 8192));
    std::mt19937 random (7);
    std::uniform_int_distribution<int> size (0, 8192);

    for (int block = 0; block < 200; ++block)
    {
        const auto numSamples = block % 10 == 0 ? (block % 20 == 0 ? 0 : 8192) : size (random);
        auto audio = constant (2, numSamples, 0.5f);
        ASSERT_EQ (plugin.process (audio), kResultOk) << numSamples;
        ASSERT_TRUE (finiteAndBounded (audio)) << numSamples;
        if (block > 10 && numSamples > 0)
        {
            ASSERT_NEAR (audio[1].back(), settledDefaults, tolerance) << numSamples;
        }
    }
}

// Hosts flush parameter changes with calls that carry no audio at all.
TEST_F (HostStress, CallsWithoutSamplesOrBuffersCarryParameterChanges)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 512));
    ProcessBuffers buffers (2, 512);

    // No samples, buffers present: nothing is written.
    for (auto& channel : buffers.out)
        std::fill (channel.begin(), channel.end(), 7.0f);
    EXPECT_EQ (plugin.processor->process (buffers.prepare (0)), kResultOk);
    EXPECT_EQ (buffers.out[0][0], 7.0f);

    // No samples and no buses, with a drive change: the change still arrives.
    ParameterChanges changes;
    setControls (changes, 12.0, 1.0, 0.0);
    EXPECT_EQ (plugin.processor->process (buffers.prepareFlush (&changes)), kResultOk);

    bool allFinite = true;
    const auto last = runConstant (plugin, 2, 512, 4096, allFinite);
    EXPECT_TRUE (allFinite);
    EXPECT_NEAR (last[1].back(), settledDrive12, tolerance);

    // A bus whose channel buffers are missing, or partly missing: no crash, nothing written
    // through a null pointer, and processing carries on afterwards.
    auto& data = buffers.prepare (256);
    data.inputs[0].channelBuffers32 = nullptr;
    data.outputs[0].channelBuffers32 = nullptr;
    plugin.processor->process (data);

    float* halfIn[]{ buffers.in[0].data(), nullptr };
    float* halfOut[]{ buffers.out[0].data(), nullptr };
    auto& partial = buffers.prepare (256);
    partial.inputs[0].channelBuffers32 = halfIn;
    partial.outputs[0].channelBuffers32 = halfOut;
    plugin.processor->process (partial);
    EXPECT_TRUE (std::isfinite (buffers.out[0][0]));

    const auto after = runConstant (plugin, 2, 512, 512, allFinite);
    EXPECT_TRUE (allFinite);
    EXPECT_NEAR (after[1].back(), settledDrive12, tolerance);
}

// The mix glide lasts N = floor(0.02 * rate) steps at two steps per sample, so the first sample
// at the new mix, sample N / 2, shows which rate the processor was last prepared with.
int mixGlideLength (Instance& plugin, double toMix)
{
    ParameterChanges changes;
    changes.add (mixId, 0, toMix);
    auto audio = constant (1, 8192, 0.5f);
    EXPECT_EQ (plugin.process (audio, &changes), kResultOk);

    const auto target = toMix == 0.0 ? settledDry : settledDefaults;
    for (int i = 0; i < 8192; ++i)
        if (std::abs (audio[0][static_cast<size_t> (i)] - target) <= tolerance)
            return i;
    return -1;
}

TEST_F (HostStress, FollowsRateChangesAndSuspendResume)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (44100.0, 8192, 1));
    bool allFinite = true;
    runConstant (plugin, 1, 8192, 8192, allFinite); // settle the first glide in from dry

    EXPECT_EQ (mixGlideLength (plugin, 0.0), 441) << "882 steps at 44.1 kHz";

    // A new rate and a new activation without releasing resources first.
    ASSERT_TRUE (plugin.setupProcessing (96000.0, 8192));
    ASSERT_TRUE (plugin.setActive (true));
    EXPECT_EQ (mixGlideLength (plugin, 1.0), 960) << "1920 steps at 96 kHz";

    // Suspend and resume the regular way, at another rate.
    ASSERT_TRUE (plugin.setProcessing (false));
    ASSERT_TRUE (plugin.setActive (false));
    ASSERT_TRUE (plugin.setupProcessing (8000.0, 8192));
    ASSERT_TRUE (plugin.setActive (true));
    ASSERT_TRUE (plugin.setProcessing (true));
    EXPECT_EQ (mixGlideLength (plugin, 0.0), 80) << "160 steps at 8 kHz";

    // Stopping and restarting processing alone resets nothing: the sound carries on exactly.
    Instance reference (*module);
    ASSERT_TRUE (reference.activate (8000.0, 8192, 1));
    ASSERT_TRUE (plugin.setActive (false));
    ASSERT_TRUE (plugin.setActive (true));
    for (int block = 0; block < 6; ++block)
    {
        if (block == 3)
        {
            ASSERT_TRUE (plugin.setProcessing (false));
            ASSERT_TRUE (plugin.setProcessing (true));
        }
        ParameterChanges changes, same;
        if (block == 0)
        {
            setControls (changes, 20.0, 0.7, -6.0);
            setControls (same, 20.0, 0.7, -6.0);
        }
        auto a = constant (1, 64, 0.3f), b = a;
        plugin.process (a, &changes);
        reference.process (b, &same);
        ASSERT_EQ (a, b) << "block " << block;
    }
    EXPECT_TRUE (allFinite);
}

// A NaN sample gives a NaN sample; the smoothers advance independently of the signal, so no
// hostile sample changes any other sample, even during a glide.
TEST_F (HostStress, AHostileSampleAffectsOnlyItself)
{
    const float hostile[]{ std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           FLT_MAX,
                           -FLT_MAX,
                           1.0e30f,
                           -1.0e30f };

    Instance plugin (*module), reference (*module);
    ASSERT_TRUE (plugin.activate (44100.0, 512));
    ASSERT_TRUE (reference.activate (44100.0, 512));

    for (int block = 0; block < 8; ++block)
    {
        ParameterChanges changes, same;
        setControls (changes, block * 4.0, 1.0 - block * 0.1, -3.0 * block);
        setControls (same, block * 4.0, 1.0 - block * 0.1, -3.0 * block);

        Channels clean (2, std::vector<float> (512));
        for (size_t i = 0; i < 512; ++i)
            clean[0][i] = clean[1][i] =
                0.9f * std::sin (0.05f * static_cast<float> (i + 512 * static_cast<size_t> (block)));
        auto dirty = clean;
        std::vector<size_t> spoiled;
        for (size_t k = 0; k < std::size (hostile); ++k)
        {
            const auto at = (37 * k + 11 * static_cast<size_t> (block)) % 512;
            dirty[k % 2][at] = hostile[k];
            spoiled.push_back ((k % 2) * 512 + at);
        }

        ASSERT_EQ (plugin.process (dirty, &changes), kResultOk);
        ASSERT_EQ (reference.process (clean, &same), kResultOk);

        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t i = 0; i < 512; ++i)
            {
                const auto index = channel * 512 + i;
                if (std::find (spoiled.begin(), spoiled.end(), index) != spoiled.end())
                    continue;
                ASSERT_EQ (std::memcmp (&dirty[channel][i], &clean[channel][i], sizeof (float)), 0)
                    << "block " << block << ", channel " << channel << ", sample " << i;
            }

        const auto nanAt = (11 * static_cast<size_t> (block)) % 512;
        EXPECT_TRUE (std::isnan (dirty[0][nanAt])) << "NaN in gives NaN out";
    }
}

TEST_F (HostStress, NeverOutputsASubnormal)
{
    struct Controls
    {
        double drive, mix, output;
    };
    const Controls settings[]{ { 0.0, 1.0, 0.0 }, { 0.0, 0.0, -36.0 }, { 30.0, 1.0, -36.0 }, { 12.0, 0.5, -20.0 } };
    const float tiny[]{ 1.0e-40f, -1.0e-40f,      1.0e-45f, -1.0e-45f, FLT_MIN,
                        -FLT_MIN, FLT_MIN * 4.0f, 1.0e-37f, 0.0f,      -0.0f };

    for (const auto& controls : settings)
    {
        Instance plugin (*module);
        ASSERT_TRUE (plugin.activate (48000.0, 1024));

        for (int block = 0; block < 4; ++block) // the first block glides, the later ones are settled
        {
            ParameterChanges changes;
            setControls (changes, controls.drive, controls.mix, controls.output);

            Channels audio (2, std::vector<float> (1024));
            for (size_t i = 0; i < 1024; ++i)
            {
                audio[0][i] = tiny[i % std::size (tiny)];
                audio[1][i] = tiny[(i / 3) % std::size (tiny)];
            }

            ASSERT_EQ (plugin.process (audio, block == 0 ? &changes : nullptr), kResultOk);
            for (size_t channel = 0; channel < 2; ++channel)
                for (size_t i = 0; i < 1024; ++i)
                    ASSERT_NE (std::fpclassify (audio[channel][i]), FP_SUBNORMAL)
                        << "drive " << controls.drive << ", mix " << controls.mix << ", output " << controls.output
                        << ", block " << block << ", channel " << channel << ", sample " << i << " = "
                        << audio[channel][i];
        }
    }
}

TEST_F (HostStress, FullScaleSquareWavesStayWithinTheMakeUpGain)
{
    for (const auto drive : { 0.0, 12.0, 30.0 })
        for (const auto rate : { 8000.0, 44100.0, 384000.0 })
        {
            Instance plugin (*module);
            ASSERT_TRUE (plugin.activate (rate, 1024));
            for (int block = 0; block < 8; ++block)
            {
                ParameterChanges changes;
                setControls (changes, drive, block % 2 == 0 ? 1.0 : 0.3, 0.0);
                Channels audio (2, std::vector<float> (1024));
                for (size_t i = 0; i < 1024; ++i)
                    audio[0][i] = audio[1][i] = (i / 7) % 2 == 0 ? 1.0f : -1.0f;
                ASSERT_EQ (plugin.process (audio, &changes), kResultOk);
                ASSERT_TRUE (finiteAndBounded (audio)) << "drive " << drive << ", " << rate << " Hz";
            }
        }
}

// A host may send any double as a normalised value. Values outside [0, 1] are limited to the
// range; values that are not numbers are ignored by the sound, which keeps its last target.
TEST_F (HostStress, SurvivesParameterFuzzingAndRecovers)
{
    constexpr int blocks = 3000;
    const double extremes[]{ 0.0,
                             1.0,
                             -1.0e-9,
                             1.0 + 1.0e-9,
                             -0.5,
                             1.5,
                             1.0e300,
                             -1.0e300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity() };
    const Vst::ParamID ids[]{ inputId, mixId, outputId, bypassId };

    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (44100.0, 512));
    std::mt19937 random (2024);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::uniform_int_distribution<int> size (0, 512), pick (0, 99);
    int changesSent = 0;

    for (int block = 0; block < blocks; ++block)
    {
        const auto numSamples = size (random);
        ParameterChanges changes;
        for (const auto id : ids)
        {
            if (pick (random) < 40)
                continue;
            // Sometimes a point on every sample of the block, otherwise a few.
            const auto points = pick (random) < 10 ? std::max (1, numSamples) : 1 + pick (random) % 4;
            for (int p = 0; p < points; ++p)
            {
                const auto roll = pick (random);
                const auto value =
                    roll < 25 ? extremes[static_cast<size_t> (roll) % std::size (extremes)] : unit (random);
                changes.add (id, points == 1 ? 0 : std::min (p, std::max (0, numSamples - 1)),
                             id == bypassId && roll % 7 != 0 ? 0.0 : value);
                ++changesSent;
            }
        }

        Channels audio (2, std::vector<float> (static_cast<size_t> (numSamples)));
        for (auto& channel : audio)
            for (auto& sample : channel)
                sample = static_cast<float> (unit (random) * 2.0 - 1.0);

        ASSERT_EQ (plugin.process (audio, &changes), kResultOk);
        ASSERT_TRUE (finiteAndBounded (audio)) << "block " << block;
    }

    // The controller side: the same garbage through setParamNormalized.
    for (const auto value : extremes)
        for (const auto id : ids)
            plugin.controller->setParamNormalized (id, value);
    auto audio = constant (2, 512, 0.5f);
    plugin.process (audio);
    EXPECT_TRUE (finiteAndBounded (audio));

    // Good values afterwards give exactly the designed sound again.
    ParameterChanges good;
    setControls (good, 12.0, 1.0, 0.0);
    good.add (bypassId, 0, 0.0);
    audio = constant (2, 512, 0.5f);
    plugin.process (audio, &good);
    bool allFinite = true;
    const auto last = runConstant (plugin, 2, 512, 2048, allFinite);
    EXPECT_TRUE (allFinite);
    EXPECT_NEAR (last[1].back(), settledDrive12, tolerance);
    RecordProperty ("parameter_changes_sent", changesSent);
}
} // namespace

namespace
{
// Hosts load a plug-in library to scan it, unload it, and load it again for a session.
TEST (ModuleReload, LoadsAndUnloadsRepeatedly)
{
    constexpr int cycles = 5;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        Module module (bundlePath());
        Instance plugin (module);
        ASSERT_TRUE (plugin.activate (48000.0, 512)) << cycle;
        auto audio = constant (2, 512, 0.5f);
        ASSERT_EQ (plugin.process (audio), kResultOk) << cycle;
        EXPECT_NEAR (audio[1].back(), settledDefaults, tolerance) << cycle;
    }
}
} // namespace
