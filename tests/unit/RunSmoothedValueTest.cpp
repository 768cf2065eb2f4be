// A run of smoother values handed out at once against the same number of plain getNextValue()
// calls on a copy: every value and the state left behind, bit for bit, over a table of glides
// (either direction and sign, at and across powers of two and zero, ties, tiny steps, zero and
// subnormal ends, non-finite targets, long ramps, a glide ending inside a run, a target changed
// mid-glide), taken as one list and as first/second pairs.
#include "dsp/RunSmoothedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Reference = juce::LinearSmoothedValue<float>;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

std::string describe (float v)
{
    std::ostringstream s;
    s.precision (9);
    s << v << " (" << std::hexfloat << v << ")";
    return s.str();
}

/** The first advance at which two smoothers differ from here on, stepping copies of both until
    neither glides or for at most `limit` advances: a value, the target or isSmoothing() (a
    countdown that differs shows there too). Empty when they agree. */
std::string differenceFromHereOn (Reference ours, Reference reference, long limit)
{
    for (long advance = 0; advance <= limit; ++advance)
    {
        if (!sameBits (ours.getCurrentValue(), reference.getCurrentValue())
            || !sameBits (ours.getTargetValue(), reference.getTargetValue())
            || ours.isSmoothing() != reference.isSmoothing())
        {
            return "state after " + std::to_string (advance) + " further advances: current "
                   + describe (ours.getCurrentValue()) + " vs " + describe (reference.getCurrentValue())
                   + ", smoothing " + std::to_string (ours.isSmoothing()) + " vs "
                   + std::to_string (reference.isSmoothing());
        }

        if (!ours.isSmoothing())
            return {};

        const auto a = ours.getNextValue();
        const auto b = reference.getNextValue();
        if (!sameBits (a, b))
            return "further advance " + std::to_string (advance) + ": " + describe (a) + " vs " + describe (b);
    }
    return {};
}

struct Glide
{
    const char* name;
    float start, target;
    int steps;                    // the ramp length
    std::vector<int> runs;        // run lengths, repeated until `advances` are taken
    long advances;                // advances in all
    long retargetAfter = -1;      // at the first run boundary from this advance on...
    float retarget = 0.0f;        // ...the target changes to this
    bool retargetToValue = false; // ...or to the value reached there: a ramp with a step of 0
};

std::ostream& operator<< (std::ostream& os, const Glide& g) { return os << g.name; }

enum class Layout
{
    list,
    pairs
};

/** Takes the glide's runs on a RunSmoothedValue and the same advances as single calls on a copy;
    returns the first difference, or nothing. */
std::string runGlide (const Glide& g, Layout layout)
{
    quillmere::RunSmoothedValue ours;
    ours.reset (g.steps);
    ours.setCurrentAndTargetValue (g.start);
    ours.setTargetValue (g.target);
    Reference reference = ours;

    std::vector<float> first, second;
    long taken = 0;
    bool retargeted = false;

    for (size_t r = 0; taken < g.advances; ++r)
    {
        if (!retargeted && g.retargetAfter >= 0 && taken >= g.retargetAfter)
        {
            const auto newTarget = g.retargetToValue ? ours.getCurrentValue() : g.retarget;
            ours.setTargetValue (newTarget);
            reference.setTargetValue (newTarget);
            retargeted = true;
        }

        const auto run = g.runs[r % g.runs.size()];
        first.assign (static_cast<size_t> (run), std::numeric_limits<float>::quiet_NaN());
        second = first;

        if (layout == Layout::list)
            ours.fillNextValues (first.data(), run);
        else
            ours.fillNextValuePairs (first.data(), second.data(), run);

        for (int k = 0; k < run; ++k)
        {
            const auto check = [&] (float got, long advance)
            {
                const auto expected = reference.getNextValue();
                return sameBits (got, expected) ? std::string()
                                                : "advance " + std::to_string (advance) + ": " + describe (got)
                                                      + " instead of " + describe (expected);
            };

            if (layout == Layout::list)
            {
                if (auto d = check (first[static_cast<size_t> (k)], taken + k); !d.empty())
                    return d;
            }
            else
            {
                if (auto d = check (first[static_cast<size_t> (k)], taken + 2 * k); !d.empty())
                    return d;
                if (auto d = check (second[static_cast<size_t> (k)], taken + 2 * k + 1); !d.empty())
                    return d;
            }
        }

        taken += layout == Layout::list ? run : 2 * run;

        // A few hundred advances on after every run, the whole rest of the glide after the last.
        const auto limit = taken < g.advances ? 300L : std::numeric_limits<long>::max();
        if (auto d = differenceFromHereOn (ours, reference, limit); !d.empty())
            return "after " + std::to_string (taken) + " advances, " + d;
    }

    return {};
}

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float smallestNormal = std::numeric_limits<float>::min();
const float smallestSubnormal = std::numeric_limits<float>::denorm_min();

// Ramps of 960 and 1920 steps are the stage's 20 ms at 48 kHz, for one and two advances a sample.
const Glide glides[]{
    { "UpAcrossOneHalf", 0.25f, 0.75f, 960, { 64 }, 1100 },
    { "DownAcrossOneHalf", 0.75f, 0.25f, 960, { 64 }, 1100 },
    { "NegativeUp", -20.0f, -3.0f, 1920, { 64 }, 2000 },
    { "NegativeDown", -3.0f, -20.0f, 1920, { 64 }, 2000 },
    { "UpAcrossZero", -6.0f, 6.0f, 1920, { 64 }, 2000 },
    { "DownAcrossZero", 6.0f, -6.0f, 1920, { 64 }, 2000 },
    { "SmallAcrossZero", 0.1f, -0.1f, 960, { 64 }, 1000 },
    { "StepLandsOnZero", -1.0f, 1.0f, 1024, { 64 }, 1100 },
    { "FromAPowerOfTwoUp", 1.0f, 3.0f, 960, { 64 }, 1000 },
    { "FromAPowerOfTwoDown", 4.0f, 1.5f, 960, { 64 }, 1000 },
    { "OntoAPowerOfTwo", 3.0f, 2.0f, 960, { 64 }, 1000 },
    { "AcrossManyPowersOfTwo", 0.001f, 90.0f, 1920, { 64 }, 2000 },
    { "AcrossManyPowersOfTwoNegative", -90.0f, -0.001f, 1920, { 64 }, 2000 },
    { "StepsAPowerOfTwoApart", 0.0f, 64.0f, 1024, { 64 }, 1100 },
    // Steps of exactly half an ulp and one and a half ulps of the binade they run in.
    { "TieOfHalfAnUlp", 1.0f, 1.0f + 0x1.0p-22f, 4, { 3 }, 10 },
    { "TieOfHalfAnUlpLong", 1.5f, 1.5f + 1000.0f * 0x1.0p-24f, 1000, { 64 }, 1100 },
    { "TieOfOneAndAHalfUlps", 1.5f, 1.5f + 3000.0f * 0x1.0p-24f, 1000, { 64 }, 1100 },
    { "TieNegative", -1.5f, -1.5f - 3000.0f * 0x1.0p-24f, 1000, { 64 }, 1100 },
    // From a value whose last bit is set, the first addition of a tie rounds otherwise than the
    // ones after it.
    { "TieOfHalfAnUlpFromAnOddValue", 1.5f + 0x1.0p-23f, 1.5f + 0x1.0p-23f + 1000.0f * 0x1.0p-24f, 1000, { 64 }, 1100 },
    { "TieOfOneAndAHalfUlpsFromAnOddValue",
      1.5f + 0x1.0p-23f,
      1.5f + 0x1.0p-23f + 3000.0f * 0x1.0p-24f,
      1000,
      { 64 },
      1100 },
    { "TieNegativeFromAnOddValue", -6.0f - 0x1.0p-21f, -6.0f - 0x1.0p-21f - 960.0f * 0x1.8p-21f, 960, { 64 }, 1000 },
    // Steps below half an ulp: the value stays, then jumps to the target.
    { "StepBelowHalfAnUlp", 100.0f, 100.0001f, 48000, { 64 }, 48100 },
    { "StepJustAboveHalfAnUlp", 1.0f, 1.0f + 48000.0f * 0x1.1p-24f, 48000, { 64 }, 48100 },
    { "StepFarBelowTheValue", 1.0e30f, 1.0e30f * (1.0f + 0x1.0p-10f), 960, { 64 }, 1000 },
    { "ZeroToOne", 0.0f, 1.0f, 960, { 64 }, 1000 },
    { "OneToZero", 1.0f, 0.0f, 960, { 64 }, 1000 },
    { "ZeroToMinusZero", 0.0f, -0.0f, 960, { 64 }, 1000 },
    { "SubnormalToOne", 1.0e-40f, 1.0f, 960, { 64 }, 1000 },
    { "ZeroToSubnormal", 0.0f, 1.0e-40f, 960, { 64 }, 1000 },
    { "SubnormalToSmallestNormal", smallestSubnormal, smallestNormal, 960, { 64 }, 1000 },
    { "SmallestNormalToTiny", smallestNormal, 0x1.0p-90f, 960, { 64 }, 1000 },
    { "TinyAcrossZero", 0x1.0p-95f, -0x1.0p-95f, 960, { 64 }, 1000 },
    { "HugeValues", -1.0e30f, 1.0e30f, 960, { 64 }, 1000 },
    { "TopBinade", 2.0e38f, 3.4e38f, 960, { 64 }, 1000 },
    { "ToInfinity", 1.0f, inf, 960, { 64 }, 1000 },
    { "FromInfinity", -inf, 1.0f, 960, { 64 }, 1000 },
    { "ToNaN", 1.0f, nan, 960, { 64 }, 1000 },
    // Long ramps: a large countdown, steps far below the value's ulp for most of the way.
    { "LongRamp", 0.0f, 1.0f, 1 << 20, { 64 }, (1 << 20) + 100 },
    { "LongRampAcrossZero", 20.0f, -20.0f, 1 << 20, { 64 }, (1 << 20) + 100 },
    // The glide ends inside a run, at either advance of a pair.
    { "EndsInsideARun", 2.0f, 7.0f, 37, { 64 }, 200 },
    { "EndsInsideARunOdd", -7.0f, 2.5f, 38, { 64 }, 200 },
    { "RampOfOneStep", 0.5f, 9.0f, 1, { 64 }, 64 },
    { "RampOfTwoSteps", 0.5f, 9.0f, 2, { 64 }, 64 },
    { "NoRamp", 0.5f, 9.0f, 0, { 64 }, 64 },
    { "NotGliding", 3.0f, 3.0f, 960, { 64 }, 128 },
    { "IrregularRuns", -12.0f, 12.0f, 960, { 1, 3, 64, 17, 2, 5 }, 1100 },
    // A target changed mid-glide: a new ramp from wherever the value is.
    { "RetargetedMidGlide", 0.0f, 1.0f, 960, { 64 }, 1600, 300, -0.5f },
    { "RetargetedToTheValueItHasReached", 0.0f, 1.0f, 960, { 64 }, 1600, 320, 0.0f, true },
    { "RetargetedBackAcrossZero", 5.0f, -5.0f, 960, { 7 }, 1600, 500, 5.0f },
    { "RetargetedAfterTheEnd", 5.0f, -5.0f, 960, { 64 }, 2000, 1000, 0.25f },
};

class RunOfValues : public ::testing::TestWithParam<Glide>
{
};

TEST_P (RunOfValues, AsAListEqualsSingleAdvances) { EXPECT_EQ (runGlide (GetParam(), Layout::list), ""); }

TEST_P (RunOfValues, AsPairsEqualsSingleAdvances) { EXPECT_EQ (runGlide (GetParam(), Layout::pairs), ""); }

// The audio thread runs with subnormals flushed to zero; both sides step under the same mode.
TEST_P (RunOfValues, EqualsSingleAdvancesWithSubnormalsFlushed)
{
    const juce::ScopedNoDenormals noDenormals;
    EXPECT_EQ (runGlide (GetParam(), Layout::list), "");
    EXPECT_EQ (runGlide (GetParam(), Layout::pairs), "");
}

INSTANTIATE_TEST_SUITE_P (Glides, RunOfValues, ::testing::ValuesIn (glides),
                          [] (const ::testing::TestParamInfo<Glide>& param) { return std::string (param.param.name); });

/** Many glides between values of every magnitude the controls and a careless host give, with
    ramp lengths and run lengths drawn at random (fixed seed). */
TEST (RunOfValues, RandomGlidesEqualSingleAdvances)
{
    std::mt19937 random (15);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-30, 12), rampLength (1, 4000), runLength (1, 64);

    const auto value = [&]
    {
        switch (random() % 8)
        {
            case 0:
                return 0.0f;
            case 1: // a power of two of either sign
                return std::ldexp (random() % 2 == 0 ? 1.0f : -1.0f, exponent (random));
            default:
                return std::ldexp (unit (random), exponent (random));
        }
    };

    for (int i = 0; i < 400; ++i)
    {
        const auto steps = rampLength (random);
        Glide g{ "random",   value(), value(), steps, { runLength (random), runLength (random), runLength (random) },
                 steps + 100 };
        if (i % 3 == 0)
        {
            g.retargetAfter = rampLength (random) % steps;
            g.retarget = value();
        }

        const auto layout = i % 2 == 0 ? Layout::list : Layout::pairs;
        const auto difference = runGlide (g, layout);
        ASSERT_EQ (difference, "") << "glide " << i << " from " << describe (g.start) << " to " << describe (g.target)
                                   << " in " << steps << " steps, "
                                   << (layout == Layout::list ? "as a list" : "as pairs");
    }
}

/** Runs of values in the first and second place of pairs land where they belong, and a run
    never writes past its end. */
TEST (RunOfValues, WritesOnlyItsOwnPlaces)
{
    for (const auto run : { 1, 2, 5, 31, 64 })
    {
        for (const auto steps : { 0, 3, 10, 960 })
        {
            quillmere::RunSmoothedValue ours;
            ours.reset (steps);
            ours.setCurrentAndTargetValue (1.0f);
            ours.setTargetValue (-3.0f);

            constexpr float guard = 12345.0f;
            std::vector<float> first (80, guard), second (80, guard), list (160, guard);
            auto copy = ours;
            ours.fillNextValuePairs (first.data(), second.data(), run);
            copy.fillNextValues (list.data(), 2 * run);

            for (int k = 0; k < 80; ++k)
            {
                const auto inside = k < run;
                EXPECT_TRUE (
                    sameBits (first[static_cast<size_t> (k)], inside ? list[static_cast<size_t> (2 * k)] : guard))
                    << "first " << k << " of a run of " << run << ", ramp " << steps;
                EXPECT_TRUE (
                    sameBits (second[static_cast<size_t> (k)], inside ? list[static_cast<size_t> (2 * k + 1)] : guard))
                    << "second " << k << " of a run of " << run << ", ramp " << steps;
            }
            for (size_t k = static_cast<size_t> (2 * run); k < list.size(); ++k)
                EXPECT_TRUE (sameBits (list[k], guard)) << "list " << k << " of a run of " << 2 * run;
        }
    }
}
/** The smoother's state as compat/SmoothedValueState.h reads it, beside JUCE's own getters. */
class OpenState : public quillmere::compat::SmoothedValueState
{
public:
    float current() const { return getCurrent(); }
    float targetValue() const { return getTarget(); }
    int stepsLeft() const { return getCountdown(); }
};

/** The runs lean on JUCE's smoother holding its state as compat/SmoothedValueState.h says: on a
    JUCE whose members differ in type, size or meaning this fails (and the runs take the plain
    steps). */
TEST (RunOfValues, ThisJuceHoldsTheSmootherStateTheRunsRead)
{
    EXPECT_TRUE (quillmere::compat::SmoothedValueState::stateIsKnown)
        << "juce::LinearSmoothedValue<float> holds other members than currentValue, target and countdown";
    EXPECT_TRUE (quillmere::RunSmoothedValue::takesRunsSideBySide);

    OpenState s;
    s.reset (48000.0, 0.02);
    s.setCurrentAndTargetValue (0.25f);
    EXPECT_EQ (s.stepsLeft(), 0);
    s.setTargetValue (-2.0f);
    EXPECT_EQ (s.stepsLeft(), 960);

    for (int step = 1; step <= 960; ++step)
    {
        const auto value = s.getNextValue();
        ASSERT_TRUE (sameBits (s.current(), value)) << "step " << step;
        ASSERT_TRUE (sameBits (s.current(), s.getCurrentValue())) << "step " << step;
        ASSERT_TRUE (sameBits (s.targetValue(), s.getTargetValue())) << "step " << step;
        ASSERT_EQ (s.stepsLeft(), 960 - step);
        ASSERT_EQ (s.isSmoothing(), step < 960);
    }
    EXPECT_TRUE (sameBits (s.current(), -2.0f));
}
} // namespace
