/*
 * Drives the built plug-in through its VST3 interfaces as a host would, checking first what it
 * reports (parameters, value text, buses) and then what it does to audio. Each test makes its own
 * Instance from the shared module, so parameter values and bus layouts set in one test don't carry
 * over to the next. The audio tests activate that instance with a sample rate and block size
 * before processing, then compare the resulting samples with fixed levels.
 */
#include "LoadedBundleTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace testhost;
using namespace Steinberg;

namespace
{

/** One module for the whole suite, as a host keeps a loaded plug-in library. */
class HostBoundary : public LoadedBundleTest
{
protected:
};

TEST_F (HostBoundary, ListsTheFourParametersAsDesigned)
{
    Instance plugin (*module);
    // The loop below asks for indices 0 to 3, so a different count has to end the test here.
    ASSERT_EQ (plugin.controller->getParameterCount(), 4);

    struct Expected
    {
        const char* title;
        Vst::ParamID id;
        Vst::ParamValue defaultValue;
        int32 steps;
    };
    // Row order matters: row i is compared with the parameter at index i, and the bypass flag is
    // expected at index 3 alone. A step count of 0 means a continuous parameter, 1 a two-state
    // switch.
    const Expected expected[]{
        { "Input", inputId, 0.0, 0 },
        { "Mix", mixId, 1.0, 0 },
        { "Output", outputId, 1.0, 0 },
        { "Bypass", bypassId, 0.0, 1 },
    };

    for (int32 i = 0; i < 4; ++i)
    {
        Vst::ParameterInfo info{};
        ASSERT_EQ (plugin.controller->getParameterInfo (i, info), kResultOk);
        const auto& e = expected[i];
        EXPECT_EQ (toUtf8 (info.title), e.title);
        EXPECT_EQ (info.id, e.id) << e.title;
        EXPECT_EQ (info.stepCount, e.steps) << e.title;
        EXPECT_DOUBLE_EQ (info.defaultNormalizedValue, e.defaultValue) << e.title;
        // The live value of an untouched instance must agree with the default it advertises.
        EXPECT_DOUBLE_EQ (plugin.controllerValue (info.id), e.defaultValue) << e.title;
        EXPECT_TRUE (info.flags & Vst::ParameterInfo::kCanAutomate) << e.title;
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, i == 3) << e.title;
        EXPECT_FALSE (info.flags & Vst::ParameterInfo::kIsProgramChange) << e.title;
    }
}

TEST_F (HostBoundary, ShowsValuesAsTwoDecimalNumbers)
{
    Instance plugin (*module);
    Vst::String128 text{};
    // 12.5 / 30.0 is about 0.4167 normalised and must read as 12.5 with its trailing zero kept and
    // no unit. The lowest output value, below, must read as -36.
    ASSERT_EQ (plugin.controller->getParamStringByValue (inputId, 12.5 / 30.0, text), kResultOk);
    EXPECT_EQ (toUtf8 (text), "12.50");
    ASSERT_EQ (plugin.controller->getParamStringByValue (outputId, 0.0, text), kResultOk);
    EXPECT_EQ (toUtf8 (text), "-36.00");
}

TEST_F (HostBoundary, OffersOneStereoAudioBusEachWayAndNoEventBuses)
{
    Instance plugin (*module);
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        ASSERT_EQ (plugin.component->getBusCount (Vst::kAudio, direction), 1);
        EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, direction), 0);

        Vst::BusInfo info{};
        ASSERT_EQ (plugin.component->getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (toUtf8 (info.name), direction == Vst::kInput ? "Input" : "Output");
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_TRUE (info.flags & Vst::BusInfo::kDefaultActive);

        Vst::SpeakerArrangement arrangement = 0;
        // No arrangement has been requested yet, so this is the layout a host finds by default.
        ASSERT_EQ (plugin.processor->getBusArrangement (direction, 0, arrangement), kResultOk);
        EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
    }
}

TEST_F (HostBoundary, AcceptsMonoAndStereoArrangementsOnly)
{
    Instance plugin (*module);
    struct Case
    {
        Vst::SpeakerArrangement in, out;
        bool accepted;
    };
    const Case cases[]{
        { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, true },
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, true },
        { Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, false },
        { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono, false },
        { Vst::SpeakerArr::k51, Vst::SpeakerArr::k51, false },
    };
    for (const auto& c : cases)
    {
        // The call takes pointers to non-const values, so the const table row is copied first. All
        // cases share one instance, so each starts from the layout the previous one left.
        auto in = c.in, out = c.out;
        // Any result other than kResultTrue counts as a refusal, whichever code it is.
        EXPECT_EQ (plugin.processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue, c.accepted)
            << std::hex << c.in << " -> " << c.out;
    }
}

TEST_F (HostBoundary, ProcessesAStereoBlockWithTheDesignedCurve)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 512));

    // One buffer serves as input and output here: the 0.5 samples are replaced by the result.
    std::vector<std::vector<float>> audio (2, std::vector<float> (512, 0.5f));
    ASSERT_EQ (plugin.process (audio), kResultOk);

    EXPECT_NEAR (audio[0][0], 1.399866, 2.0e-6) << "the mix glides in from dry";
    // 480 samples at 48000 Hz are 10 ms; from there the first channel must hold its settled level.
    // The second channel is held to that level from its first sample.
    for (int i = 480; i < 512; ++i)
        ASSERT_NEAR (audio[0][static_cast<size_t> (i)], 0.635632, 2.0e-6) << i;
    for (auto sample : audio[1])
        ASSERT_NEAR (sample, 0.635632, 2.0e-6);
}

TEST_F (HostBoundary, ParameterChangesFromTheHostReachTheSound)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 512));

    std::vector<std::vector<float>> audio (2, std::vector<float> (512, 0.0f));
    // Four blocks are 2048 samples, about 43 ms of silence, well past the 480 after which the
    // stereo test expects a settled level. The start-up glide is then over before the drive
    // changes.
    for (int block = 0; block < 4; ++block)
        plugin.process (audio);

    ParameterChanges changes;
    // 12.0 / 30.0 is 0.4 normalised, 12 dB of drive.
    changes.add (inputId, 0, 12.0 / 30.0);
    const std::vector<std::vector<float>> in (2, std::vector<float> (512, 0.5f));
    std::vector<std::vector<float>> out (2, std::vector<float> (512, 0.0f));
    ASSERT_EQ (plugin.process (in, out, &changes), kResultOk);

    EXPECT_LT (out[0][0], 1.0f) << "the drive glides from 0 dB";
    for (auto sample : out[1])
        ASSERT_NEAR (sample, 2.303630, 2.0e-6);
}

TEST_F (HostBoundary, BypassPassesAudioThrough)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (44100.0, 256));

    ParameterChanges changes;
    changes.add (bypassId, 0, 1.0);
    const std::vector<std::vector<float>> in (2, std::vector<float> (256, 0.25f));
    // The output starts at zero, so a block that was never written can't pass for the 0.25 input.
    std::vector<std::vector<float>> out (2, std::vector<float> (256, 0.0f));
    ASSERT_EQ (plugin.process (in, out, &changes), kResultOk);
    // The comparison is exact and starts at the first sample: bypass must act within the block
    // that switches it on, with no fade and no rounding.
    for (const auto& channel : out)
        for (auto sample : channel)
            ASSERT_EQ (sample, 0.25f);
}

TEST_F (HostBoundary, RefusesSixtyFourBitProcessing)
{
    Instance plugin (*module);
    EXPECT_EQ (plugin.processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_NE (plugin.processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
    EXPECT_EQ (plugin.processor->getLatencySamples(), 0u);
    EXPECT_EQ (plugin.processor->getTailSamples(), Vst::kNoTail);
}
} // namespace
