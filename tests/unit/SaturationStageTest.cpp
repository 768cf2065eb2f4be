/*
 * Checks the saturation stage one sample at a time: its settled transfer curve, the 20 ms glides
 * of its drive, mix and output controls, and how it treats bad rates, NaN and infinity. The order
 * of two calls decides what a test sees. Targets set before prepare() take effect at once, which
 * settledStage() uses to measure the bare curve; targets set after it start ramps, which the glide
 * tests step through. Ramp lengths are measured on copies of the smoothers, so measuring never
 * moves the stage under test.
 */
#include "dsp/SaturationStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The tables give six decimals, so their rounding alone can be off by 5e-7; the rest is room for
// float arithmetic at outputs up to 2.8.
constexpr double tolerance = 2.0e-6;

juce::dsp::ProcessSpec specAt (double rate) { return { rate, 512, 2 }; }

/** A stage whose controls sit at the given values with no ramp in progress. */
SaturationStage settledStage (float drive, float mix, float outputLevel, double rate = 48000.0)
{
    SaturationStage stage;
    // This has to come before prepare(): once the stage has a ramp length, the same call would
    // start glides and the first samples would not lie on the settled curve.
    stage.setTargets (drive, mix, outputLevel); // ramp length 0: takes effect at once
    stage.prepare (specAt (rate));
    return stage;
}

/** How many smoother steps the ramp of a copy of this smoother takes to a new target. */
int rampSteps (juce::LinearSmoothedValue<float> smoother)
{
    // Adding 1 makes the new target clearly different; a target equal to the current one would
    // start no ramp and count as 0 steps.
    smoother.setTargetValue (smoother.getTargetValue() + 1.0f);
    int steps = 0;
    // The cap turns a smoother that never settles into a wrong count of 1000000 instead of a
    // hanging test.
    while (smoother.isSmoothing() && steps < 1000000)
    {
        smoother.getNextValue();
        ++steps;
    }
    return steps;
}

struct SettledCase
{
    float drive, mix, outputLevel;
    double expected[6]; // for inputs 0.25, -0.25, 0.5, -0.5, 1, -1
};

class SettledCurve : public ::testing::TestWithParam<SettledCase>
{
};

TEST_P (SettledCurve, MatchesTheDesignedTransfer)
{
    const auto& c = GetParam();
    const float inputs[]{ 0.25f, -0.25f, 0.5f, -0.5f, 1.0f, -1.0f };

    for (size_t i = 0; i < 6; ++i)
    {
        // A new stage for each input, so that no earlier sample can influence the result.
        auto stage = settledStage (c.drive, c.mix, c.outputLevel);
        EXPECT_NEAR (stage.processSample (inputs[i]), c.expected[i], tolerance) << "input " << inputs[i];
    }
}

// The rows check each other. At mix 0 the output is the input times 2.8 (0.25 gives 0.7). At mix
// 0.5 it is the mean of the wet and dry rows: (0.341180 + 0.7) / 2 = 0.520590. At -36 dB the wet
// row is scaled by about 0.015849: 0.341180 becomes 0.005407.
INSTANTIATE_TEST_SUITE_P (
    Table, SettledCurve,
    ::testing::Values (
        SettledCase{ 0.0f, 1.0f, 0.0f, { 0.341180, -0.393199, 0.635632, -0.787904, 1.016733, -1.093617 } },
        SettledCase{ 12.0f, 1.0f, 0.0f, { 1.638653, -1.865052, 2.303630, -2.486941, 2.586633, -2.411685 } },
        SettledCase{ 30.0f, 1.0f, 0.0f, { 2.798783, -2.799493, 2.799775, -2.799704, 2.799883, -2.799973 } },
        SettledCase{ 0.0f, 0.5f, 0.0f, { 0.520590, -0.546599, 1.017816, -1.093952, 1.908367, -1.946809 } },
        SettledCase{ 0.0f, 0.0f, 0.0f, { 0.7, -0.7, 1.4, -1.4, 2.8, -2.8 } },
        SettledCase{ 0.0f, 1.0f, -36.0f, { 0.005407, -0.006232, 0.010074, -0.012487, 0.016114, -0.017333 } }));

TEST (SaturationStage, ShaperAloneAtUnityGain)
{
    // The positive results are tanh (0.5) and tanh (1); the negative ones are larger in magnitude,
    // which is where the asymmetry of the whole stage shows first.
    EXPECT_NEAR (SaturationStage::shape (0.5f), 0.4621172, 1.0e-7);
    EXPECT_NEAR (SaturationStage::shape (-0.5f), -0.5785449, 1.0e-7);
    EXPECT_NEAR (SaturationStage::shape (1.0f), 0.7615942, 1.0e-7);
    EXPECT_NEAR (SaturationStage::shape (-1.0f), -0.8259324, 1.0e-7);
}

TEST (SaturationStage, CurveIsAsymmetricAndRipplesBelowZero)
{
    auto defaults = settledStage (0.0f, 1.0f, 0.0f);
    const auto positive = defaults.processSample (0.25f);
    const auto negative = defaults.processSample (-0.25f);
    EXPECT_GT (std::abs (negative), std::abs (positive));

    auto driven = settledStage (12.0f, 1.0f, 0.0f);
    // By the table above these are about -2.4869 and -2.4117: the larger input gives the smaller
    // magnitude.
    const auto half = driven.processSample (-0.5f);
    const auto full = driven.processSample (-1.0f);
    EXPECT_LT (std::abs (full), std::abs (half)) << "the negative half is not monotonic at 12 dB";
}

TEST (SaturationStage, FullDriveSaturatesJustBelowTheMakeUpGain)
{
    auto stage = settledStage (30.0f, 1.0f, 0.0f);
    for (float x = 0.25f; x <= 1.0f; x += 0.0025f)
    {
        for (const auto input : { x, -x })
        {
            // The lower bound sits just under the smallest table value at 30 dB, 2.798783 for an
            // input of 0.25. The upper bound includes 2.8 itself, since a saturated float result
            // may round onto it.
            const auto magnitude = std::abs (stage.processSample (input));
            EXPECT_GT (magnitude, 2.7987f) << input;
            EXPECT_LE (magnitude, 2.8f) << input;
        }
    }
}

TEST (SaturationStage, DryMixIsTheInputTimesMakeUpAndOutputGain)
{
    for (const auto level : { 0.0f, -6.0f, -36.0f })
    {
        // Drive is at its 30 dB setting on purpose: at mix 0 none of it may reach the output. At
        // -6 dB the gain is 2.8 * 0.501187 = 1.403324, so 0.9 becomes about 1.262992.
        auto stage = settledStage (30.0f, 0.0f, level);
        const auto gain = 2.8 * static_cast<double> (juce::Decibels::decibelsToGain (level));
        for (const auto x : { 0.9f, -0.3f, 0.01f })
            EXPECT_NEAR (stage.processSample (x), gain * x, 1.0e-6) << "level " << level << " input " << x;
    }
}

TEST (SaturationStage, SilenceStaysSilentWhileRamping)
{
    SaturationStage stage;
    stage.prepare (specAt (44100.0));
    // Set after prepare(), so the controls really are gliding while the zeros go through; 2000
    // samples outlast the 882 steps of a ramp at 44.1 kHz.
    stage.setTargets (30.0f, 0.3f, -12.0f);

    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (stage.processSample (0.0f), 0.0f) << "sample " << i;

    EXPECT_FALSE (stage.getInputSmoothed().isSmoothing()) << "the smoothers still advance on zeros";
    EXPECT_FALSE (stage.getOutputSmoothed().isSmoothing());
}

TEST (SaturationStage, RampLengthIsTwentyMillisecondsOfSteps)
{
    // The step counts are the rate times 0.02, for example 44100 * 0.02 = 882. They count advances
    // of a smoother, not samples.
    for (const auto& [rate, steps] : { std::pair{ 44100.0, 882 }, { 48000.0, 960 }, { 96000.0, 1920 } })
    {
        SaturationStage stage;
        stage.prepare (specAt (rate));
        EXPECT_EQ (rampSteps (stage.getInputSmoothed()), steps) << rate;
        EXPECT_EQ (rampSteps (stage.getMixSmoothed()), steps) << rate;
        EXPECT_EQ (rampSteps (stage.getOutputSmoothed()), steps) << rate;
        EXPECT_FLOAT_EQ (stage.getSampleRate(), static_cast<float> (rate));
    }
}

TEST (SaturationStage, PrepareWithoutARateLeavesTheSmoothersAlone)
{
    for (const auto badRate : { 0.0, -48000.0 })
    {
        SaturationStage stage;
        stage.prepare (specAt (44100.0));
        stage.setTargets (12.0f, 0.5f, -6.0f);
        // One sample moves the glide off its start, so that a prepare() that restarted or finished
        // it would change the value compared below.
        stage.processSample (0.1f);

        const auto before = stage.getInputSmoothed().getCurrentValue();
        stage.prepare (specAt (badRate));

        // Still the 882 steps of the 44.1 kHz prepare; the unusable rate must not replace the ramp
        // length either.
        EXPECT_EQ (rampSteps (stage.getInputSmoothed()), 882);
        EXPECT_TRUE (stage.getInputSmoothed().isSmoothing()) << "the ramp keeps going";
        EXPECT_EQ (stage.getInputSmoothed().getCurrentValue(), before);
        EXPECT_EQ (stage.getInputSmoothed().getTargetValue(), 12.0f);
    }
}

TEST (SaturationStage, WithoutAPrepareNewTargetsApplyAtOnce)
{
    SaturationStage stage;
    stage.setTargets (0.0f, 0.0f, 0.0f);
    // Fully dry from the very first sample: 0.5 * 2.8 = 1.4.
    EXPECT_NEAR (stage.processSample (0.5f), 1.4, tolerance);
    EXPECT_FALSE (stage.getMixSmoothed().isSmoothing());
}

TEST (SaturationStage, SameOrNearlySameTargetStartsNoGlide)
{
    auto stage = settledStage (12.0f, 0.5f, -6.0f);
    stage.setTargets (12.0f, 0.5f, -6.0f);
    EXPECT_FALSE (stage.getInputSmoothed().isSmoothing());

    // One ulp away is the same value for the smoothers.
    stage.setTargets (std::nextafter (12.0f, 100.0f), std::nextafter (0.5f, 0.0f), std::nextafter (-6.0f, 0.0f));
    EXPECT_FALSE (stage.getInputSmoothed().isSmoothing());
    EXPECT_FALSE (stage.getMixSmoothed().isSmoothing());
    EXPECT_FALSE (stage.getOutputSmoothed().isSmoothing());

    // A real change of 0.01 dB does start a glide, which shows that the checks above do not pass
    // merely because targets are ignored.
    stage.setTargets (12.01f, 0.5f, -6.0f);
    EXPECT_TRUE (stage.getInputSmoothed().isSmoothing());
}

TEST (SaturationStage, NewTargetDuringAGlideRestartsFromTheValueReached)
{
    SaturationStage stage;
    stage.prepare (specAt (48000.0));
    stage.setTargets (0.0f, 0.0f, -36.0f);
    for (int i = 0; i < 480; ++i) // the output smoother advances once per sample: half way
        stage.processSample (0.0f);

    const auto reached = stage.getOutputSmoothed().getCurrentValue();
    // Half of the way from 0 to -36 dB: -36 * 480 / 960 = -18. The tolerance covers the rounding
    // of 480 float additions.
    EXPECT_NEAR (reached, -18.0f, 1.0e-3f);

    stage.setTargets (0.0f, 0.0f, 0.0f);
    // A full ramp again, not the 480 steps that were left of the old one.
    EXPECT_EQ (rampSteps (stage.getOutputSmoothed()), 960);
    EXPECT_EQ (stage.getOutputSmoothed().getCurrentValue(), reached);
}

TEST (SaturationStage, NanAffectsOnlyItsOwnSample)
{
    auto stage = settledStage (12.0f, 0.5f, 0.0f);
    auto reference = settledStage (12.0f, 0.5f, 0.0f);

    EXPECT_TRUE (std::isnan (stage.processSample (std::numeric_limits<float>::quiet_NaN())));
    // The reference takes a zero in place of the NaN so that both stages have processed the same
    // number of samples before they are compared exactly.
    reference.processSample (0.0f);

    for (const auto x : { 0.5f, -0.25f, 0.0f })
        EXPECT_EQ (stage.processSample (x), reference.processSample (x));
}
} // namespace

// A host can send NaN or infinity as a parameter value; a smoother that took one would give
// NaN for every later sample. Each control ignores such a target and keeps its last one.
TEST (SaturationStage, NonFiniteTargetsAreIgnoredControlByControl)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    auto stage = settledStage (12.0f, 0.5f, -6.0f);
    // Taken from a separate stage, so the one under test has processed nothing before the bad
    // targets arrive.
    const auto before = settledStage (12.0f, 0.5f, -6.0f).processSample (0.5f);

    stage.setTargets (nan, inf, -inf);
    EXPECT_FALSE (stage.getInputSmoothed().isSmoothing());
    EXPECT_FALSE (stage.getMixSmoothed().isSmoothing());
    EXPECT_FALSE (stage.getOutputSmoothed().isSmoothing());
    EXPECT_EQ (stage.processSample (0.5f), before);

    // A finite value next to a non-finite one still arrives.
    stage.setTargets (nan, 0.25f, nan);
    EXPECT_EQ (stage.getInputSmoothed().getTargetValue(), 12.0f);
    EXPECT_EQ (stage.getMixSmoothed().getTargetValue(), 0.25f);
    EXPECT_EQ (stage.getOutputSmoothed().getTargetValue(), -6.0f);
    // 2000 samples cover the 960-step mix glide and a stretch of settled output after it.
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE (std::isfinite (stage.processSample (0.5f))) << i;
}
