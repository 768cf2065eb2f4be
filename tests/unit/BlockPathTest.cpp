// The stage's block path against the literal per-sample chain it must reproduce, on each way
// of running it (plain, and every set of lanes the processor can run; the others are skipped):
// on every sample of a long signal with ramps, silence, subnormals and full-scale noise, the
// outputs stay within 2e-6 of each other, the plain way is bit-identical on every sample, and
// the smoothers end every block in the same state.
#include "dsp/SaturationStage.h"
#include "tests/support/LiteralStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#if QUILLMERE_TEST_WIDE_LANES
// The 16-lane kernel built for AVX2 (tests/unit/WideLanesOnAvx2.cpp).
namespace quillmere::lanes::wide16
{
// Takes the same arguments as the sse2 kernel it is compared with below: the samples are rewritten
// in place, and plain is the per-sample function handed to the kernel.
void processRun (const RunControls& controls, float* samples, int numSamples, SampleChain plain) noexcept;
} // namespace quillmere::lanes::wide16
#endif

namespace
{
constexpr double tolerance = 2.0e-6;

// Compares bytes, not values: -0 and +0 count as different, and two NaNs are the same only if
// their payloads match. The == operator would give the opposite answer on both.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

/** How many floats apart two finite values lie (-0 and +0 are one). */
long ulpsBetween (float a, float b)
{
    // Maps a float to its place on an integer line, so that neighbouring floats differ by 1 and
    // subtraction counts the steps between them. The smallest positive subnormal becomes 1 and its
    // negative becomes -1, so they lie 2 apart.
    const auto ordinal = [] (float v)
    {
        std::int32_t bits;
        std::memcpy (&bits, &v, sizeof (bits));
        // Masking with INT32_MAX drops the sign bit and leaves the magnitude, which is then
        // negated; the bits of -0 give 0, the same place as +0.
        return bits < 0 ? -static_cast<long> (bits & INT32_MAX) : static_cast<long> (bits);
    };
    return std::abs (ordinal (a) - ordinal (b));
}

// Compares the values bit for bit, because a smoother that is off by one rounding step would carry
// that error into the following blocks.
bool sameSmoother (const juce::LinearSmoothedValue<float>& a, const juce::LinearSmoothedValue<float>& b)
{
    return sameBits (a.getCurrentValue(), b.getCurrentValue()) && sameBits (a.getTargetValue(), b.getTargetValue())
           && a.isSmoothing() == b.isSmoothing();
}

bool literalRamping (const LiteralStage& s)
{
    return s.getInputSmoothed().isSmoothing() || s.getMixSmoothed().isSmoothing()
           || s.getOutputSmoothed().isSmoothing();
}

/** Differences between the block path and the literal chain over a run. */
struct Comparison
{
    // Goes to infinity when one side is infinite and the other is not the same infinity, so such a
    // sample cannot pass the tolerance. NaNs do not reach it and are counted below.
    double largest = 0.0;
    // Each sample adds to samples. One with a NaN on both sides goes to nanSamples, one with a NaN
    // on one side to nanMismatches, and only the rest can be identical or a ramping mismatch. The
    // owner of the run adds to stateMismatches, once per block at most.
    long samples = 0, identical = 0, nanSamples = 0, rampingMismatches = 0, nanMismatches = 0, stateMismatches = 0;
    long ulps = 0;

    void add (float literal, float fast, bool ramping)
    {
        ++samples;

        // NaNs must leave here: a NaN difference would be dropped by std::max, which keeps its
        // first argument when the comparison is false, and the sample would vanish from the
        // result.
        if (std::isnan (literal) || std::isnan (fast))
        {
            nanMismatches += std::isnan (literal) != std::isnan (fast) ? 1 : 0;
            nanSamples += std::isnan (literal) && std::isnan (fast) ? 1 : 0;
            return;
        }

        // This is equality of values, so a -0 against a +0 counts as identical.
        if (literal == fast)
            ++identical;
        else if (ramping)
            ++rampingMismatches;

        // Infinities are handled apart, since subtracting two equal ones gives NaN instead of 0.
        // Finite values are widened to double first, so the subtraction cannot overflow even near
        // the float maximum.
        const auto difference = std::isinf (literal) || std::isinf (fast)
                                    ? (literal == fast ? 0.0 : std::numeric_limits<double>::infinity())
                                    : std::abs (static_cast<double> (literal) - static_cast<double> (fast));
        largest = std::max (largest, difference);
        if (std::isfinite (difference))
            ulps = std::max (ulps, ulpsBetween (literal, fast));
    }
};

/** A long test signal: stretches of full-scale noise, quiet and loud sines, silence,
    subnormals, rectified noise of either sign, over-full-scale peaks and a few non-finite
    values, in a fixed pseudo-random order. */
std::vector<float> testSignal (size_t length, unsigned seed)
{
    // The seed fixes the whole signal, so separate runs with the same seed and length get the same
    // input and their outputs can be compared with each other.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> signal (length);

    size_t i = 0;
    int kind = 0;
    while (i < length)
    {
        // A stretch lasts 500 to 6499 samples, and the last one is cut to fit. Nine of the longest
        // come to 58491 samples, so a signal of 80000 or 120000 holds each kind at least once.
        const auto stretch = std::min (length - i, static_cast<size_t> (500 + random() % 6000));
        for (size_t j = 0; j < stretch; ++j, ++i)
        {
            // Drawn for every sample, even in the kinds that do not use it, so the amount of
            // randomness consumed depends on the stretch lengths alone.
            const auto n = unit (random);
            const auto t = static_cast<float> (j);
            // The kinds follow one another from 0 to 8 and then repeat; only the stretch lengths
            // and the noise are random.
            switch (kind % 9)
            {
                case 0:
                    signal[i] = n;
                    break;
                case 1:
                    signal[i] = 0.0f;
                    break;
                case 2:
                    // The factor lies below the smallest normal float, about 1.18e-38, and n is at
                    // most 1 in size, so no product reaches the normal range.
                    signal[i] = n * 1.0e-39f;
                    break; // subnormals
                case 3:
                    signal[i] = std::abs (n);
                    break;
                case 4:
                    signal[i] = -std::abs (n);
                    break;
                case 5:
                    signal[i] = 0.8f * std::sin (0.0287f * t) + 0.15f * std::sin (0.131f * t);
                    break;
                case 6:
                    signal[i] = 4.0f * n;
                    break;
                case 7:
                    signal[i] = 1.0e-3f * std::sin (0.05f * t) + (j % 97 == 0 ? -0.0f : 0.0f);
                    break;
                default:
                    // Every 61st sample is a peak scaled up to the largest finite float, with very
                    // quiet noise between, so neighbouring samples in one group of lanes can
                    // differ enormously in size.
                    signal[i] = (j % 61 == 0) ? std::numeric_limits<float>::max() * n : 3.0e-4f * n;
                    break;
            }
        }
        ++kind;
    }

    // A few special values the platform's functions must take.
    const float specials[]{ std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1.0e30f,
                            -1.0e30f,
                            -20.0f,
                            20.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::min() };
    // Spreads the values out by overwriting samples 13, 7932, 15851 and so on up to 71284. With
    // the lengths used here nothing wraps, so no special value overwrites another.
    for (size_t k = 0; k < std::size (specials); ++k)
        signal[(k * 7919 + 13) % length] = specials[k];

    return signal;
}

using Lanes = SaturationStage::Lanes;
constexpr Lanes allLanes[]{ Lanes::plain, Lanes::sse2, Lanes::avx2, Lanes::avx512 };

/** A stage forced onto the given lanes, or nullopt (with the reason printed) where this
    processor cannot run them. */
std::optional<SaturationStage> stageOn (Lanes lanes)
{
    // A new stage already runs on the fastest lanes, so a refused request must end in nullopt:
    // returning the stage would test other lanes under the requested name.
    SaturationStage stage;
    if (!stage.useLanes (lanes))
    {
        std::cout << "  this processor cannot run the " << SaturationStage::getName (lanes) << " lanes" << std::endl;
        return std::nullopt;
    }
    return stage;
}

struct SignalRun
{
    double rate;
    int channels;
};

/** The hostile signal at one rate and channel count, through the stage on given lanes, beside
    the literal chain: targets changed at random block starts, blocks of 1 to 4096. */
struct BlockRun
{
    // Gathers all channels and blocks of the run, so a run of two channels counts 240000 samples.
    Comparison comparison;
    std::vector<std::vector<float>> output; // the stage's, per channel

    // The whole run happens in the constructor, and the two members above are its result. The
    // stage comes from the caller, already forced onto its lanes; it is prepared here and left in
    // its final state.
    BlockRun (SignalRun run, SaturationStage& stage)
    {
        const auto [rate, numChannels] = run;
        const size_t length = 120000;
        std::vector<std::vector<float>> signal;
        // A different seed for each channel makes their signals differ, so an output written to
        // the wrong channel would show up as a difference.
        for (int ch = 0; ch < numChannels; ++ch)
            signal.push_back (testSignal (length, 1234u + static_cast<unsigned> (ch)));
        output.resize (static_cast<size_t> (numChannels));

        // Set only after the signals are built: with flushing to zero already on, the subnormal
        // stretches would be stored as plain zeros.
        juce::ScopedNoDenormals noDenormals; // as the processor holds it for every block

        LiteralStage literal;
        const juce::dsp::ProcessSpec spec{ rate, 4096, static_cast<juce::uint32> (numChannels) };
        // Both sides get the same spec, so their smoothers ramp over the same number of samples.
        // Its maximum block size of 4096 is also the largest block drawn below.
        literal.prepare (spec);
        stage.prepare (spec);

        // A generator of its own with a fixed seed gives every run the same block sizes and target
        // changes, whichever lanes it is on. The comparison of lane widths depends on this.
        std::mt19937 random (99);
        std::vector<std::vector<float>> fast (static_cast<size_t> (numChannels));
        std::vector<float*> pointers (static_cast<size_t> (numChannels));

        size_t position = 0;
        float drive = 0.0f, mix = 1.0f, level = 0.0f;
        while (position < length)
        {
            const size_t blockSizes[]{ 1, 7, 32, 64, 333, 512, 1024, 4096 };
            // The last block is cut to what is left, so any length from 1 to 4096 can occur there
            // and the signal is covered exactly.
            const auto blockSize = std::min (length - position, blockSizes[random() % std::size (blockSizes)]);

            // New targets at the start of some blocks only: long settled stretches, ramps that
            // end mid-block, ramps restarted mid-ramp, and targets set to the value they have.
            // Now and then a drive or level far outside the controls' ranges, which a host can
            // send to the stage and the lanes leave to the per-sample chain.
            const auto change = random() % 6;
            // Draws 3, 4 and 5 change nothing, so about half the blocks keep their targets. An
            // ordinary drive lies in 0 to 30 in steps of 0.01, since 3000 * 0.01 is 30; about one
            // drive change in 40 gives 120 instead.
            if (change == 0)
                drive = random() % 40 == 0 ? 120.0f : static_cast<float> (random() % 3001) * 0.01f;
            else if (change == 1)
                mix = static_cast<float> (random() % 101) * 0.01f;
            else if (change == 2)
                level = random() % 40 == 0 ? -140.0f : -static_cast<float> (random() % 3601) * 0.01f;
            // Called on every block, changed or not, so setting a target again to the value it
            // already has is exercised too.
            literal.setTargets (drive, mix, level);
            stage.setTargets (drive, mix, level);

            for (size_t ch = 0; ch < static_cast<size_t> (numChannels); ++ch)
            {
                // The stage overwrites its buffers, so it works on a copy; the untouched signal is
                // still needed as input for the literal chain.
                fast[ch].assign (signal[ch].begin() + static_cast<long> (position),
                                 signal[ch].begin() + static_cast<long> (position + blockSize));
                pointers[ch] = fast[ch].data();
            }
            stage.processBlock (pointers.data(), numChannels, static_cast<int> (blockSize));

            // The literal chain takes all of one channel's samples before the next channel's, and
            // its smoothers run on from one to the other. Swapping the two loops would give each
            // sample different control values.
            for (size_t ch = 0; ch < static_cast<size_t> (numChannels); ++ch)
            {
                for (size_t i = 0; i < blockSize; ++i)
                {
                    // Must be read before processSample(), which steps the smoothers: afterwards,
                    // the last sample of a ramp would already look settled.
                    const auto ramping = literalRamping (literal);
                    const auto expected = literal.processSample (signal[ch][position + i]);
                    comparison.add (expected, fast[ch][i], ramping);
                }
                output[ch].insert (output[ch].end(), fast[ch].begin(), fast[ch].end());
            }

            // Checked only after every channel has gone through the literal chain, when both sides
            // have consumed the same block in full.
            if (!(sameSmoother (literal.getInputSmoothed(), stage.getInputSmoothed())
                  && sameSmoother (literal.getMixSmoothed(), stage.getMixSmoothed())
                  && sameSmoother (literal.getOutputSmoothed(), stage.getOutputSmoothed())))
                ++comparison.stateMismatches;

            position += blockSize;
        }
    }
};

class BlockPath : public ::testing::TestWithParam<std::tuple<SignalRun, Lanes>>
{
};

TEST_P (BlockPath, MatchesTheLiteralChainOnEverySample)
{
    const auto [run, lanes] = GetParam();
    auto stage = stageOn (lanes);
    if (!stage.has_value())
        GTEST_SKIP() << "the processor lacks the " << SaturationStage::getName (lanes) << " instruction set";

    // Binding the reference to a member of the temporary keeps the whole BlockRun alive to the end
    // of the test.
    const auto& comparison = BlockRun (run, *stage).comparison;

    std::cout << "  " << SaturationStage::getName (lanes) << ", " << run.rate << " Hz, " << run.channels
              << " ch: " << comparison.samples << " samples, largest difference " << comparison.largest << " ("
              << comparison.ulps << " ulps)"
              << ", bit-identical " << comparison.identical << " ("
              << 100.0 * static_cast<double> (comparison.identical) / static_cast<double> (comparison.samples) << " %)"
              << std::endl;

    EXPECT_LE (comparison.largest, tolerance);
    // Needs its own check, because a NaN on one side does not enter the largest difference.
    EXPECT_EQ (comparison.nanMismatches, 0);
    EXPECT_EQ (comparison.stateMismatches, 0)
        << "the smoothers must end every block as the per-sample path leaves them";
    // The tolerance alone would allow a small error on every sample; this also demands that more
    // than nine in ten match exactly. For 240000 samples that means more than 216000, with NaN
    // samples counting against it.
    EXPECT_GT (comparison.identical, comparison.samples * 9 / 10);

    // The plain way is processSample() itself, in passes: every sample bit for bit, ramping or not.
    if (lanes == Lanes::plain)
    {
        EXPECT_EQ (comparison.rampingMismatches, 0) << "samples processed while a smoother ramps must be bit-identical";
        // Samples that are NaN on both sides are left out of identical, so they are added back;
        // any other sample that is not equal breaks the sum.
        EXPECT_EQ (comparison.identical + comparison.nanSamples, comparison.samples);
    }
}

// Test names may hold only letters, digits and underscores and must be unique, so the rate is cast
// to a whole number: 44100.0 with 2 channels ends in _44100Hz_2ch.
std::string nameOfCase (const ::testing::TestParamInfo<std::tuple<SignalRun, Lanes>>& info)
{
    const auto [run, lanes] = info.param;
    return std::string (SaturationStage::getName (lanes)) + "_" + std::to_string (static_cast<int> (run.rate)) + "Hz_"
           + std::to_string (run.channels) + "ch";
}

// Three signal runs times four sets of lanes make 12 cases; those the processor cannot run report
// themselves as skipped.
INSTANTIATE_TEST_SUITE_P (Rates, BlockPath,
                          ::testing::Combine (::testing::Values (SignalRun{ 44100.0, 2 }, SignalRun{ 48000.0, 1 },
                                                                 SignalRun{ 96000.0, 2 }),
                                              ::testing::ValuesIn (allLanes)),
                          nameOfCase);

/** Every set of lanes runs the same arithmetic in a different width: their outputs agree bit for
    bit, so a set this processor cannot run is right wherever one it can run is. */
TEST (BlockPath, EveryLaneWidthGivesTheSameBits)
{
    const SignalRun run{ 48000.0, 2 };
    auto reference = stageOn (Lanes::sse2);
    if (!reference.has_value())
        GTEST_SKIP() << "no lanes on this processor";
    // The output buffers of separate runs can be compared sample by sample because BlockRun
    // rebuilds the same signal, block sizes and targets each time.
    const auto expected = BlockRun (run, *reference).output;

    for (const auto lanes : { Lanes::avx2, Lanes::avx512 })
    {
        auto stage = stageOn (lanes);
        // Leaves out only this set, so the other one is still compared.
        if (!stage.has_value())
            continue;

        const auto output = BlockRun (run, *stage).output;
        long differing = 0;
        for (size_t ch = 0; ch < expected.size(); ++ch)
            for (size_t i = 0; i < expected[ch].size(); ++i)
                differing += sameBits (expected[ch][i], output[ch][i]) ? 0 : 1;
        EXPECT_EQ (differing, 0) << SaturationStage::getName (lanes) << " against sse2";
    }
}

TEST (BlockPath, ANewStageRunsTheWidestLanesThisProcessorHas)
{
    const auto fastest = SaturationStage::fastestLanes();
    EXPECT_TRUE (SaturationStage::canRun (fastest));
    EXPECT_EQ (SaturationStage().getLanes(), fastest);

    for (const auto lanes : allLanes)
    {
        // Relies on the enumerators of Lanes rising with the width. A new set inserted out of
        // order would break this comparison.
        if (static_cast<int> (lanes) > static_cast<int> (fastest))
        {
            EXPECT_FALSE (SaturationStage::canRun (lanes)) << SaturationStage::getName (lanes);
        }

        SaturationStage stage;
        EXPECT_EQ (stage.useLanes (lanes), SaturationStage::canRun (lanes)) << SaturationStage::getName (lanes);
        // A refused request must leave the stage as it was built, which is on the fastest lanes.
        EXPECT_EQ (stage.getLanes(), SaturationStage::canRun (lanes) ? lanes : fastest)
            << "a set the processor cannot run must leave the stage on its lanes";
    }
}

/** Inputs -4 .. 4 in steps of 1e-5. */
std::vector<float> sweepInputs()
{
    std::vector<float> inputs;
    // Counts in whole numbers and scales each one, so rounding does not build up over the 800001
    // inputs and the middle one is exactly 0.
    for (int k = -400000; k <= 400000; ++k)
        inputs.push_back (static_cast<float> (k) * 1.0e-5f);
    return inputs;
}

/** The largest difference from the literal chain over a sweep, and where it was. */
struct SweepResult
{
    double largest = 0.0;
    long identical = 0, total = 0, ulps = 0;
    std::string worst;

    // The place comes as a callable, run only when a new worst difference is found; building its
    // text for every one of millions of samples would dominate the run time.
    template <typename Where>
    void add (float expected, float fast, Where&& where)
    {
        const auto difference = std::abs (static_cast<double> (expected) - static_cast<double> (fast));
        // NaN compares false with everything, so it needs its own test. It is stored as infinity,
        // which fails the tolerance, and this holds even when both sides are NaN.
        if (difference > largest || std::isnan (difference))
        {
            largest = std::isnan (difference) ? std::numeric_limits<double>::infinity() : difference;
            worst = where();
        }
        identical += expected == fast ? 1 : 0;
        if (std::isfinite (difference))
            ulps = std::max (ulps, ulpsBetween (expected, fast));
        ++total;
    }
};

// Leaves out plain, which BlockPath already holds to exact equality.
constexpr Lanes laneSets[]{ Lanes::sse2, Lanes::avx2, Lanes::avx512 };

class LaneSweep : public ::testing::TestWithParam<Lanes>
{
};

/** A dense sweep of inputs at settled controls across the control ranges. */
TEST_P (LaneSweep, SettledSweepStaysWithinTolerance)
{
    // Tries the lanes once on a stage that is thrown away, so that the later stageOn() calls can
    // be dereferenced without a check.
    if (!stageOn (GetParam()).has_value())
        GTEST_SKIP() << "the processor lacks the " << SaturationStage::getName (GetParam()) << " instruction set";

    juce::ScopedNoDenormals noDenormals;
    const auto inputs = sweepInputs();
    SweepResult result;

    // Five drives, three mixes and two levels make 30 settings, each over all 800001 inputs: about
    // 24 million samples in one result.
    for (const auto drive : { 0.0f, 3.0f, 12.0f, 24.0f, 30.0f })
    {
        for (const auto mix : { 1.0f, 0.5f, 0.0f })
        {
            for (const auto level : { 0.0f, -36.0f })
            {
                LiteralStage literal;
                // Neither side is prepared here, unlike in the gliding sweep. A
                // LinearSmoothedValue that was given no ramp length takes a new target at once, so
                // no glide mixes into the settled results.
                auto stage = *stageOn (GetParam());
                literal.setTargets (drive, mix, level);
                stage.setTargets (drive, mix, level);

                auto fast = inputs;
                auto* pointer = fast.data();
                // The whole sweep goes through as a single block of one channel. The pointer has
                // to be a variable, since processBlock() takes the address of an array of channel
                // pointers.
                stage.processBlock (&pointer, 1, static_cast<int> (fast.size()));

                for (size_t i = 0; i < inputs.size(); ++i)
                    result.add (literal.processSample (inputs[i]), fast[i],
                                [&]
                                {
                                    return "drive " + std::to_string (drive) + " mix " + std::to_string (mix)
                                           + " level " + std::to_string (level) + " input "
                                           + std::to_string (inputs[i]);
                                });
            }
        }
    }

    std::cout << "  " << SaturationStage::getName (GetParam()) << " settled sweep: " << result.total
              << " samples, largest difference " << result.largest << " (" << result.ulps << " ulps), bit-identical "
              << result.identical << std::endl;
    EXPECT_LE (result.largest, tolerance) << result.worst;
}

/** The same inputs while all three controls glide without end, across their whole ranges: a new
    target every block, before the last glide ends. */
TEST_P (LaneSweep, GlidingSweepStaysWithinTolerance)
{
    if (!stageOn (GetParam()).has_value())
        GTEST_SKIP() << "the processor lacks the " << SaturationStage::getName (GetParam()) << " instruction set";

    juce::ScopedNoDenormals noDenormals;
    const auto inputs = sweepInputs();
    SweepResult result;

    // One pair of stages serves the entire sweep, so each block starts from wherever the smoothers
    // stood when the last one ended.
    LiteralStage literal;
    auto stage = *stageOn (GetParam());
    const juce::dsp::ProcessSpec spec{ 48000.0, 512, 1 };
    literal.prepare (spec);
    stage.prepare (spec);

    std::mt19937 random (7);
    auto fast = inputs;
    const int blockSize = 512;
    // The 800001 inputs make 1562 full blocks and a last one of 257 samples.
    for (size_t start = 0; start < inputs.size(); start += blockSize)
    {
        const auto drive = static_cast<float> (random() % 3001) * 0.01f;
        const auto mix = static_cast<float> (random() % 101) * 0.01f;
        const auto level = -static_cast<float> (random() % 3601) * 0.01f;
        literal.setTargets (drive, mix, level);
        stage.setTargets (drive, mix, level);

        const auto count = std::min (inputs.size() - start, static_cast<size_t> (blockSize));
        // Points at this block's part of the copy; the samples after it are still unprocessed
        // inputs for later blocks.
        auto* pointer = fast.data() + start;
        stage.processBlock (&pointer, 1, static_cast<int> (count));

        for (size_t i = start; i < start + count; ++i)
            result.add (literal.processSample (inputs[i]), fast[i],
                        [&]
                        {
                            return "input " + std::to_string (inputs[i]) + " towards drive " + std::to_string (drive)
                                   + " mix " + std::to_string (mix) + " level " + std::to_string (level);
                        });

        // Checked after every block, so a failure names the first block at which the smoothers
        // part, which the sample differences alone would not show.
        EXPECT_TRUE (sameSmoother (literal.getInputSmoothed(), stage.getInputSmoothed())
                     && sameSmoother (literal.getMixSmoothed(), stage.getMixSmoothed())
                     && sameSmoother (literal.getOutputSmoothed(), stage.getOutputSmoothed()))
            << "after the block at " << start;
    }

    std::cout << "  " << SaturationStage::getName (GetParam()) << " gliding sweep: " << result.total
              << " samples, largest difference " << result.largest << " (" << result.ulps << " ulps), bit-identical "
              << result.identical << std::endl;
    EXPECT_LE (result.largest, tolerance) << result.worst;
}

std::string nameOfLanes (const ::testing::TestParamInfo<Lanes>& param)
{
    return SaturationStage::getName (param.param);
}

INSTANTIATE_TEST_SUITE_P (Lanes, LaneSweep, ::testing::ValuesIn (laneSets), nameOfLanes);
#if QUILLMERE_TEST_WIDE_LANES
/** Runs two kernels on copies of the same samples and counts the outputs that differ in any bit. */
struct KernelComparison
{
    long compared = 0, differing = 0;

    // Each kernel comes as a callable taking samples and a count, with its controls already
    // captured, so settled and gliding runs share this comparison.
    template <typename Four, typename Sixteen>
    void add (const float* input, size_t length, Four&& four, Sixteen&& sixteen)
    {
        // The second copy is taken before either kernel runs, because both work in place.
        std::vector<float> expected (input, input + length), actual = expected;
        four (expected.data(), static_cast<int> (length));
        sixteen (actual.data(), static_cast<int> (length));
        for (size_t i = 0; i < length; ++i)
            differing += sameBits (expected[i], actual[i]) ? 0 : 1;
        compared += static_cast<long> (length);
    }
};

/** The 16-lane kernel, built for AVX2, against the 4 lanes on runs of every length the stage
    hands them, settled and while the controls glide: the same arithmetic in another width, so
    the same bits. This runs the 16-lane logic on processors that cannot run AVX-512. */
TEST (BlockPath, SixteenLanesGiveTheBitsOfFour)
{
    // Must come before any call into the 16-lane kernel, whose AVX2 instructions would stop the
    // program on a processor without them.
    if (!SaturationStage::canRun (Lanes::avx2))
        GTEST_SKIP() << "the 16-lane kernel is built for AVX2 here, which this processor lacks";

    namespace lanes = quillmere::lanes;
    juce::ScopedNoDenormals noDenormals;
    // Both kernels get the same per-sample function, so a sample that either of them leaves to it
    // is worked out by the same code.
    const auto scalar = SaturationStage::processRunSample;
    const auto signal = testSignal (80000, 11);
    // Chosen around the width of 16: shorter than one group (1, 5), exact multiples (16, 64, 256),
    // one over (17), one short of two groups (31), and 200, which is 12 groups and 8 samples left
    // over.
    const int runLengths[]{ 1, 5, 16, 17, 31, 64, 200, 256 };

    struct Setting
    {
        float drive, mix, level;
    };
    const Setting settings[]{ { 12.0f, 0.7f, -6.0f }, { 30.0f, 1.0f, 0.0f }, { 0.0f, 0.0f, -36.0f } };

    KernelComparison settled;
    for (const auto& setting : settings)
    {
        SaturationStage source;
        source.setTargets (setting.drive, setting.mix, setting.level);
        const auto controls = lanes::settledControls (source.getSettledGains());

        // The run length cycles by its own counter, so the eight lengths, 590 samples in all, fall
        // on ever new parts of the signal.
        for (size_t position = 0, which = 0; position < signal.size(); ++which)
        {
            const auto length =
                std::min (signal.size() - position, static_cast<size_t> (runLengths[which % std::size (runLengths)]));
            settled.add (
                signal.data() + position, length,
                [&] (float* samples, int count) { lanes::sse2::processRun (controls, samples, count, scalar); },
                [&] (float* samples, int count) { lanes::wide16::processRun (controls, samples, count, scalar); });
            position += length;
        }
    }

    KernelComparison ramped;
    // The second pass holds the level still while drive and mix glide, so the kernels are compared
    // with the level flag set both ways.
    for (const auto levelHeld : { false, true })
    {
        for (size_t from = 0; from < std::size (settings); ++from)
        {
            const auto& start = settings[from];
            // Each setting glides to the next and the last one back to the first, so drive goes 12
            // to 30, 30 to 0 and 0 to 12. It changes in every pair, which the loop condition below
            // needs.
            const auto& end = settings[(from + 1) % std::size (settings)];
            juce::LinearSmoothedValue<float> drive, mix, level;
            // reset() makes a smoother jump to its target, so it has to come first; the start
            // value is then set without a ramp, and only the new target after that begins the
            // glide.
            for (auto* smoother : { &drive, &mix, &level })
                smoother->reset (48000.0, SaturationStage::rampLengthSeconds);
            drive.setCurrentAndTargetValue (start.drive);
            mix.setCurrentAndTargetValue (start.mix);
            // When held, the level starts at its end value, so setting that same target below
            // begins no ramp and each step returns the same number.
            level.setCurrentAndTargetValue (levelHeld ? end.level : start.level);
            drive.setTargetValue (end.drive);
            mix.setTargetValue (end.mix);
            level.setTargetValue (end.level);

            SaturationStage target;
            target.setTargets (end.drive, end.mix, end.level);
            const auto held = target.getSettledGains();

            // Drive is stepped twice per sample, so its glide is over after half as many samples
            // as the level's; the loop stops there, usually long before the signal runs out.
            for (size_t position = 0, which = 0; position < signal.size() && drive.isSmoothing(); ++which)
            {
                // Leaves room for one full width of lanes past the longest run, filled with valid
                // values below.
                constexpr auto capacity = lanes::maxRampedRun + lanes::maxLaneWidth;
                // The longer entries of runLengths are cut to maxRampedRun, which also keeps the
                // run inside the arrays. The length is at least 1, so length - 1 is a valid index.
                const auto length = std::min ({ signal.size() - position,
                                                static_cast<size_t> (runLengths[which % std::size (runLengths)]),
                                                static_cast<size_t> (lanes::maxRampedRun) });
                float driveFirst[capacity], driveSecond[capacity], mixFirst[capacity], mixSecond[capacity],
                    levels[capacity];
                for (size_t k = 0; k < capacity; ++k)
                {
                    // Past the end of the run the last value is repeated and the smoothers are not
                    // stepped, so the next run carries on at the right place. A run of 5 moves
                    // drive and mix on by 10 steps and level by 5, whatever the capacity.
                    const auto stepped = k < length;
                    driveFirst[k] = stepped ? drive.getNextValue() : driveFirst[length - 1];
                    driveSecond[k] = stepped ? drive.getNextValue() : driveSecond[length - 1];
                    mixFirst[k] = stepped ? mix.getNextValue() : mixFirst[length - 1];
                    mixSecond[k] = stepped ? mix.getNextValue() : mixSecond[length - 1];
                    levels[k] = stepped ? level.getNextValue() : levels[length - 1];
                }

                // Holds pointers to this pass's arrays, so it must not be kept beyond it. Only the
                // third flag varies, and held carries the gains of the settings the glide ends at.
                const lanes::RunControls controls{ driveFirst, driveSecond, mixFirst,  mixSecond, levels,
                                                   false,      false,       levelHeld, held };
                ramped.add (
                    signal.data() + position, length,
                    [&] (float* samples, int count) { lanes::sse2::processRun (controls, samples, count, scalar); },
                    [&] (float* samples, int count) { lanes::wide16::processRun (controls, samples, count, scalar); });
                position += length;
            }
        }
    }

    // Guards against loops that compare almost nothing and so find no difference: three settings
    // over 80000 samples give 240000 here, while the gliding count depends on the ramp length.
    EXPECT_GT (settled.compared, 200000);
    EXPECT_GT (ramped.compared, 2000);
    EXPECT_EQ (settled.differing, 0) << "settled, of " << settled.compared;
    EXPECT_EQ (ramped.differing, 0) << "gliding, of " << ramped.compared;
}
#endif

} // namespace
