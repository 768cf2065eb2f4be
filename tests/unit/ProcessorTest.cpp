/*
 * Runs the whole processor without a host: its bus layouts, its fixed answers, the audio it
 * produces and its editors. The audio tests prepare it, feed constant blocks and compare single
 * samples with known levels. As the input is constant, a change within a channel comes from a
 * parameter still gliding, and a flat stretch shows that the glide has ended. Ramp lengths follow
 * the sample rate, so the sample indices tested belong to the rate given to prepareToPlay.
 */
#include "QuillmereIdentity.h"
#include "processor/PluginProcessor.h"
#include "tests/support/PlainValue.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;
using Set = juce::AudioChannelSet;

// The constructor leaves the samples uninitialised, so every channel is filled here.
juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);
    return buffer;
}

class ProcessorTest : public ::testing::Test
{
protected:
    // Has to come before the processor, so that JUCE is running while the processor is built and
    // destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
    juce::MidiBuffer midi;
};

TEST_F (ProcessorTest, HasOneStereoBusEachWay)
{
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);

    for (const auto isInput : { true, false })
    {
        const auto* bus = processor.getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_TRUE (bus->isEnabled());
        EXPECT_EQ (bus->getCurrentLayout(), Set::stereo());
        EXPECT_FALSE (processor.canAddBus (isInput));
        EXPECT_FALSE (processor.canRemoveBus (isInput));
    }
}

TEST_F (ProcessorTest, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    // Builds a layout with exactly one bus each way; a disabled set stands for a bus with no
    // channels.
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // The kind of channel counts, not just the number: one discrete channel is not mono and is
    // refused, whereas the canonical set for one channel is mono and is accepted.
    const Case cases[]{
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::discreteChannels (1), Set::discreteChannels (1), false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false },
        { Set::canonicalChannelSet (1), Set::canonicalChannelSet (1), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST_F (ProcessorTest, GivesTheFixedAnswers)
{
    EXPECT_EQ (processor.getName(), quillmere::identity::productName);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // Both calls must have no effect: the current program stays 0 although 3 was asked for. Names
    // are then requested for indices outside the single program too, and must come back empty.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (const auto index : { -1, 0, 1, 99 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty());
}

TEST_F (ProcessorTest, FirstBlockAt48kGlidesFromDryToWet)
{
    processor.prepareToPlay (48000.0, 512);
    auto buffer = constantBuffer (2, 512, 0.5f);
    processor.processBlock (buffer, midi);

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    EXPECT_NEAR (left[0], 1.399866, 2.0e-6);
    // The glide lasts 480 samples, which is 10 ms at 48 kHz, so each sample up to index 479 must
    // be strictly below the one before.
    for (int i = 1; i < 480; ++i)
        ASSERT_LT (left[i], left[i - 1]) << "glides down at sample " << i;
    for (int i = 480; i < 512; ++i)
        ASSERT_NEAR (left[i], 0.635632, 2.0e-6) << i;
    // The glide ended inside channel 0, since 480 is less than 512, so channel 1 is at the settled
    // level from its first sample.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (right[i], 0.635632, 2.0e-6) << i;
}

TEST_F (ProcessorTest, RampRunsThroughChannelZeroThenChannelOne)
{
    processor.prepareToPlay (44100.0, 512);
    auto settle = constantBuffer (2, 512, 0.5f);
    // Two passes let the opening glides finish, so that only the output change moves later. The
    // second pass works on the first one's result, which does not matter because this buffer is
    // discarded.
    processor.processBlock (settle, midi);
    processor.processBlock (settle, midi);

    setPlainValue (processor.parameters, "output", -12.0f);
    auto buffer = constantBuffer (2, 512, 0.5f);
    processor.processBlock (buffer, midi);

    // The output gain multiplies the finished curve, so the target is 0.635632 * 0.251189, about
    // 0.1597.
    const auto settled = 0.635632 * static_cast<double> (juce::Decibels::decibelsToGain (-12.0f));
    const auto* right = buffer.getReadPointer (1);
    EXPECT_GT (buffer.getSample (0, 511), settled + 1.0e-3) << "still gliding at the end of channel 0";
    // The ramp takes 882 steps, 20 ms at 44.1 kHz, and runs on from one channel into the next.
    // Channel 0 uses 512 of them and channel 1 the other 370, so index 369 is the last step and
    // index 368 is one short.
    EXPECT_GT (right[368], settled + 1.0e-6) << "one step short of the target";
    for (int i = 369; i < 512; ++i)
        ASSERT_NEAR (right[i], settled, 2.0e-6) << "reached at sample 369 of channel 1, sample " << i;
}

TEST_F (ProcessorTest, DriveChangeGlidesOverHalfTheRampInSamples)
{
    processor.prepareToPlay (44100.0, 512);
    auto settle = constantBuffer (2, 512, 0.5f);
    processor.processBlock (settle, midi);

    setPlainValue (processor.parameters, "input", 12.0f);
    auto buffer = constantBuffer (2, 512, 0.5f);
    processor.processBlock (buffer, midi);

    // The drive glide takes 441 samples, half of the 882 that the output ramp needs at this rate,
    // so it is over before channel 0 ends.
    EXPECT_LT (buffer.getSample (0, 439), 2.303630 - 1.0e-4) << "still gliding";
    // 12 dB more input multiplies the signal by about 3.98, yet the settled level rises only from
    // 0.635632 to 2.303630, about 3.62 times. The drive acts before the curve, so this level
    // cannot be had by scaling the old one.
    for (int i = 441; i < 512; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 2.303630, 2.0e-6) << i;
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), 2.303630, 2.0e-6) << "channel 1 runs at the new drive";
}

TEST_F (ProcessorTest, MonoRunsTheSameCurve)
{
    // The layout must be set before preparing, because the processor starts out in stereo.
    processor.setPlayConfigDetails (1, 1, 48000.0, 1024);
    processor.prepareToPlay (48000.0, 1024);
    auto buffer = constantBuffer (1, 1024, -0.5f);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
    // The last sample is well past the 480-sample glide. The curve is not symmetric: -0.5 settles
    // at -0.787904, whereas 0.5 settles at 0.635632.
    EXPECT_NEAR (buffer.getSample (0, 1023), -0.787904, 2.0e-6);
}

TEST_F (ProcessorTest, ReleaseAndEmptyBlocksKeepTheStageState)
{
    processor.prepareToPlay (48000.0, 512);
    // Two channels with no samples: processing this must not use up any step of the glide. The
    // single sample processed below then equals the first one of a freshly prepared 48 kHz run.
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    processor.releaseResources();

    auto buffer = constantBuffer (2, 1, 0.5f);
    processor.processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 0), 1.399866, 2.0e-6) << "the glide starts where it stood";
}

TEST_F (ProcessorTest, CreatesDistinctEditorsOfTheFixedSize)
{
    // createEditor hands ownership to the caller. As locals, both editors are destroyed before the
    // fixture's processor, to which they refer.
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getWidth(), 800);
    EXPECT_EQ (first->getHeight(), 400);
    // The first editor is gone before the second is made, so two never exist at once.
    first.reset();

    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    EXPECT_NE (second, nullptr);
    EXPECT_EQ (second->getAudioProcessor(), &processor);
}
} // namespace
