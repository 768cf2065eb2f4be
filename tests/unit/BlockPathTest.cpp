// The stage's block path against the literal per-sample chain it must reproduce: on every
// sample of a long signal with ramps, silence, subnormals and full-scale noise, the outputs
// stay within 2e-6 of each other, samples processed while a smoother ramps are bit-identical,
// and the smoothers end every block in the same state.
#include "tests/support/LiteralStage.h"
#include "dsp/SaturationStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double tolerance = 2.0e-6;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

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
    double largest = 0.0;
    long samples = 0, identical = 0, rampingMismatches = 0, nanMismatches = 0, stateMismatches = 0;

    void add (float literal, float fast, bool ramping)
    {
        ++samples;

        if (std::isnan (literal) || std::isnan (fast))
        {
            nanMismatches += std::isnan (literal) != std::isnan (fast) ? 1 : 0;
            return;
        }

        if (literal == fast)
            ++identical;
        else if (ramping)
            ++rampingMismatches;

        const auto difference = std::isinf (literal) || std::isinf (fast)
                                    ? (literal == fast ? 0.0 : std::numeric_limits<double>::infinity())
                                    : std::abs (static_cast<double> (literal) - static_cast<double> (fast));
        largest = std::max (largest, difference);
    }
};

/** A long test signal: stretches of full-scale noise, quiet and loud sines, silence,
    subnormals, rectified noise of either sign, over-full-scale peaks and a few non-finite
    values, in a fixed pseudo-random order. */
std::vector<float> testSignal (size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> signal (length);

    size_t i = 0;
    int kind = 0;
    while (i < length)
    {
        const auto stretch = std::min (length - i, static_cast<size_t> (500 + random() % 6000));
        for (size_t j = 0; j < stretch; ++j, ++i)
        {
            const auto n = unit (random);
            const auto t = static_cast<float> (j);
            switch (kind % 9)
            {
                case 0:
                    signal[i] = n;
                    break;
                case 1:
                    signal[i] = 0.0f;
                    break;
                case 2:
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
    for (size_t k = 0; k < std::size (specials); ++k)
        signal[(k * 7919 + 13) % length] = specials[k];

    return signal;
}

struct Run
{
    double rate;
    int channels;
};

class BlockPath : public ::testing::TestWithParam<Run>
{
};

TEST_P (BlockPath, MatchesTheLiteralChainOnEverySample)
{
    const auto [rate, numChannels] = GetParam();
    const size_t length = 120000;
    std::vector<std::vector<float>> signal;
    for (int ch = 0; ch < numChannels; ++ch)
        signal.push_back (testSignal (length, 1234u + static_cast<unsigned> (ch)));

    juce::ScopedNoDenormals noDenormals; // as the processor holds it for every block

    LiteralStage literal;
    SaturationStage stage;
    const juce::dsp::ProcessSpec spec{ rate, 4096, static_cast<juce::uint32> (numChannels) };
    literal.prepare (spec);
    stage.prepare (spec);

    std::mt19937 random (99);
    Comparison comparison;
    std::vector<std::vector<float>> fast (static_cast<size_t> (numChannels));
    std::vector<float*> pointers (static_cast<size_t> (numChannels));

    size_t position = 0;
    float drive = 0.0f, mix = 1.0f, level = 0.0f;
    while (position < length)
    {
        const size_t blockSizes[]{ 1, 7, 32, 64, 333, 512, 1024, 4096 };
        const auto blockSize = std::min (length - position, blockSizes[random() % std::size (blockSizes)]);

        // New targets at the start of some blocks only: long settled stretches, ramps that end
        // mid-block, ramps restarted mid-ramp, and targets set to the value they have.
        const auto change = random() % 6;
        if (change == 0)
            drive = static_cast<float> (random() % 3001) * 0.01f;
        else if (change == 1)
            mix = static_cast<float> (random() % 101) * 0.01f;
        else if (change == 2)
            level = -static_cast<float> (random() % 3601) * 0.01f;
        literal.setTargets (drive, mix, level);
        stage.setTargets (drive, mix, level);

        for (size_t ch = 0; ch < static_cast<size_t> (numChannels); ++ch)
        {
            fast[ch].assign (signal[ch].begin() + static_cast<long> (position),
                             signal[ch].begin() + static_cast<long> (position + blockSize));
            pointers[ch] = fast[ch].data();
        }
        stage.processBlock (pointers.data(), numChannels, static_cast<int> (blockSize));

        for (size_t ch = 0; ch < static_cast<size_t> (numChannels); ++ch)
        {
            for (size_t i = 0; i < blockSize; ++i)
            {
                const auto ramping = literalRamping (literal);
                const auto expected = literal.processSample (signal[ch][position + i]);
                comparison.add (expected, fast[ch][i], ramping);
            }
        }

        if (!(sameSmoother (literal.getInputSmoothed(), stage.getInputSmoothed())
              && sameSmoother (literal.getMixSmoothed(), stage.getMixSmoothed())
              && sameSmoother (literal.getOutputSmoothed(), stage.getOutputSmoothed())))
            ++comparison.stateMismatches;

        position += blockSize;
    }

    std::cout << "  " << rate << " Hz, " << numChannels << " ch: " << comparison.samples
              << " samples, largest difference " << comparison.largest << ", bit-identical " << comparison.identical
              << std::endl;

    EXPECT_LE (comparison.largest, tolerance);
    EXPECT_EQ (comparison.rampingMismatches, 0) << "samples processed while a smoother ramps must be bit-identical";
    EXPECT_EQ (comparison.nanMismatches, 0);
    EXPECT_EQ (comparison.stateMismatches, 0)
        << "the smoothers must end every block as the per-sample path leaves them";
    EXPECT_GT (comparison.identical, comparison.samples * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P (Rates, BlockPath,
                          ::testing::Values (Run{ 44100.0, 2 }, Run{ 48000.0, 1 }, Run{ 96000.0, 2 }));

/** A dense sweep of inputs at settled controls across the control ranges. */
TEST (BlockPath, SettledSweepStaysWithinTolerance)
{
    juce::ScopedNoDenormals noDenormals;

    double largest = 0.0;
    long identical = 0, total = 0;
    std::string worst;
    std::vector<float> inputs;
    for (int k = -400000; k <= 400000; ++k)
        inputs.push_back (static_cast<float> (k) * 1.0e-5f); // -4 .. 4 in steps of 1e-5

    for (const auto drive : { 0.0f, 3.0f, 12.0f, 24.0f, 30.0f })
    {
        for (const auto mix : { 1.0f, 0.5f, 0.0f })
        {
            for (const auto level : { 0.0f, -36.0f })
            {
                LiteralStage literal;
                SaturationStage stage;
                literal.setTargets (drive, mix, level);
                stage.setTargets (drive, mix, level);

                auto fast = inputs;
                auto* pointer = fast.data();
                stage.processBlock (&pointer, 1, static_cast<int> (fast.size()));

                for (size_t i = 0; i < inputs.size(); ++i)
                {
                    const auto expected = literal.processSample (inputs[i]);
                    const auto difference = std::abs (static_cast<double> (expected) - static_cast<double> (fast[i]));
                    if (difference > largest)
                    {
                        largest = difference;
                        worst = "drive " + std::to_string (drive) + " mix " + std::to_string (mix) + " level "
                                + std::to_string (level) + " input " + std::to_string (inputs[i]);
                    }
                    identical += expected == fast[i] ? 1 : 0;
                    ++total;
                }
            }
        }
    }

    std::cout << "  settled sweep: " << total << " samples, largest difference " << largest << ", bit-identical "
              << identical << std::endl;
    EXPECT_LE (largest, tolerance) << worst;
}
} // namespace
