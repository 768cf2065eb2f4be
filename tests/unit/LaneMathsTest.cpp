// The lanes' fast maths (dsp/LaneMaths.h) against the platform's own functions, in ulps of the
// result, over the whole input range each function states: every float of the range with a
// stride through their bit patterns (so each binade is met as densely as the next), both signs,
// and the ends. The functions are the same arithmetic at every width, so 4 lanes (SSE2, every
// x86-64 processor) stand for all; BlockPathTest checks that every width gives the same bits.
#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
    #define QUILLMERE_LANE_WIDTH 4
    #include "dsp/LaneMaths.h"

    #include <juce_audio_basics/juce_audio_basics.h>

    #include <gtest/gtest.h>

    #include <cmath>
    #include <cstdint>
    #include <cstring>
    #include <functional>
    #include <iostream>
    #include <string>
    #include <vector>

namespace
{
/** Floats in the order of their values as integers: neighbours differ by 1, -0 and +0 are one. */
std::int64_t ordinal (float v)
{
    std::int32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits < 0 ? -static_cast<std::int64_t> (bits & INT32_MAX) : static_cast<std::int64_t> (bits);
}

std::int64_t ulpsBetween (float a, float b) { return std::abs (ordinal (a) - ordinal (b)); }

float fromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

/** Every normal float and zero of magnitude up to `largest`, with a stride of `stride` bit
    patterns, both signs, and the ends themselves. */
std::vector<float> rangeOf (float largest, std::uint32_t stride)
{
    std::vector<float> inputs{ 0.0f, -0.0f, largest, -largest };
    std::uint32_t top;
    std::memcpy (&top, &largest, sizeof (top));
    for (std::uint32_t bits = 0x00800000u; bits < top; bits += stride)
    {
        inputs.push_back (fromBits (bits));
        inputs.push_back (-fromBits (bits));
    }
    return inputs;
}

struct Accuracy
{
    std::int64_t ulps = 0;
    double absolute = 0.0;
    float worst = 0.0f;
    long compared = 0;
};

/** The lanes' function against the platform's on every input, 4 at a time. */
Accuracy measure (const std::vector<float>& inputs, Floats (*lanes) (Floats), float (*platform) (float))
{
    Accuracy a;
    for (size_t i = 0; i + width <= inputs.size(); i += width)
    {
        const auto results = lanes (load (inputs.data() + i));
        for (int lane = 0; lane < width; ++lane)
        {
            const auto x = inputs[i + static_cast<size_t> (lane)];
            const auto expected = platform (x);
            const auto ulps = ulpsBetween (results[lane], expected);
            if (ulps > a.ulps || std::isnan (results[lane]))
            {
                a.ulps = std::isnan (results[lane]) ? INT64_MAX : ulps;
                a.worst = x;
            }
            a.absolute = std::max (a.absolute, std::abs (static_cast<double> (results[lane]) - expected));
            ++a.compared;
        }
    }
    return a;
}

void report (const char* name, const Accuracy& a)
{
    std::cout << "  " << name << ": " << a.compared << " inputs, largest difference " << a.ulps << " ulps (at "
              << a.worst << "), " << a.absolute << " absolute" << std::endl;
}

Floats expm1Lanes (Floats v) { return expm1Of (v); }
Floats tanhLanes (Floats v) { return tanhOf (v); }
Floats sinhLanes (Floats v) { return sinhOf (v); }
Floats sinLanes (Floats v) { return sinOf (v); }
float platformExpm1 (float v) { return std::expm1 (v); }
float platformTanh (float v) { return std::tanh (v); }
float platformSinh (float v) { return std::sinh (v); }
float platformSin (float v) { return std::sin (v); }

/** Each function's range and the most ulps it may stray from the platform's function there. */
struct Case
{
    const char* name;
    Floats (*lanes) (Floats);
    float (*platform) (float);
    float largest;
    std::int64_t ulps;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class FastMaths : public ::testing::TestWithParam<Case>
{
};

TEST_P (FastMaths, StaysWithinItsUlpsOverItsWholeRange)
{
    const auto& c = GetParam();
    const auto a = measure (rangeOf (c.largest, 61), c.lanes, c.platform);
    report (c.name, a);
    EXPECT_GT (a.compared, 1000000);
    EXPECT_LE (a.ulps, c.ulps) << c.name << " at " << a.worst;
}

const Case cases[]{
    { "expm1", expm1Lanes, platformExpm1, 87.0f, 2 },
    { "tanh", tanhLanes, platformTanh, 40.0f, 3 },
    { "sinh", sinhLanes, platformSinh, 80.0f, 2 },
    { "sin", sinLanes, platformSin, 100.0f, 2 },
};

INSTANTIATE_TEST_SUITE_P (Functions, FastMaths, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& param) { return std::string (param.param.name); });

/** e^y in double, over |y| up to 700: relative error, and in float ulps once rounded to float as
    the gains are; and the dB-to-gain built on it against JUCE's over every level from -100 dB
    (its floor) to 90 dB (the most the lanes take). */
TEST (FastMaths, ExpAndDecibelsToGainStayWithinTheirBounds)
{
    double relative = 0.0;
    std::int64_t floatUlps = 0;
    long compared = 0;
    for (long k = -7000000; k <= 7000000; k += width)
    {
        Doubles y;
        for (int lane = 0; lane < width; ++lane)
            y[lane] = static_cast<double> (k + lane) * 1.0e-4;
        const auto e = expOf (y);
        for (int lane = 0; lane < width; ++lane)
        {
            const auto expected = std::exp (y[lane]);
            relative = std::max (relative, std::abs (e[lane] - expected) / expected);
            if (std::abs (y[lane]) < 87.0)
                floatUlps =
                    std::max (floatUlps, ulpsBetween (static_cast<float> (e[lane]), static_cast<float> (expected)));
            ++compared;
        }
    }
    std::cout << "  exp: " << compared << " inputs, largest relative difference " << relative << ", " << floatUlps
              << " float ulps once rounded" << std::endl;
    EXPECT_LE (relative, 3.0e-10);
    EXPECT_LE (floatUlps, 1);

    const auto gain = measure (
        rangeOf (100.0f, 61), [] (Floats v) { return decibelsToGain (v > 90.0f ? splat (90.0f) : v); },
        [] (float v) { return juce::Decibels::decibelsToGain (std::min (v, 90.0f)); });
    report ("dB-to-gain", gain);
    EXPECT_LE (gain.ulps, 1);
}
} // namespace
#endif
