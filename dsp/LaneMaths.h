#pragma once

// The fast maths of the chain's lanes, on the vectors of dsp/LaneVectors.h: e^x in double for
// the dB-to-gain conversions, and e^x - 1, tanh, sinh and sin in float for the shaper (float
// lanes are twice as many per instruction as double ones). Each function states the inputs it
// takes and how close it comes to the platform's own function there; tests/unit/LaneMathsTest.cpp
// measures that in ulps over the whole of each range. Included by dsp/ChainLanesKernel.h and by
// that test, once per instruction set; everything has internal linkage.

#include "dsp/LaneVectors.h"

namespace
{
// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer, to nearest (even),
// which then stands in the low bits of the sum.
constexpr double roundingShift = 6755399441055744.0;
constexpr std::int64_t roundingShiftBits = 0x4338000000000000;

/** e^y = scale (1 + p) in double: scale a power of two, p = e^r - 1 with |r| <= ln2 / 2. For |y|
    up to 700, to within about 2e-10 relative: rounded to float, the gains it gives are the
    float nearest e^y or its neighbour. */
inline Doubles expOf (Doubles y) noexcept
{
    // y = k ln2 + r; ln2Hi has enough trailing zeros for k ln2Hi to be exact.
    const auto shifted = y * 1.4426950408889634074 + roundingShift;
    const auto kd = shifted - roundingShift;
    const auto k = (Longs) shifted - roundingShiftBits;
    const auto r = (y - kd * 6.93147180369123816490e-01) - kd * 1.90821492927058770002e-10;

    // e^r - 1 = r + r^2 (1/2! + r/3! + ... + r^6/8!): the next term is below 2e-10 of e^r.
    auto q = 1.0 / 40320.0 + Doubles{};
    q = q * r + 1.0 / 5040.0;
    q = q * r + 1.0 / 720.0;
    q = q * r + 1.0 / 120.0;
    q = q * r + 1.0 / 24.0;
    q = q * r + 1.0 / 6.0;
    q = q * r + 0.5;

    const auto scale = (Doubles) ((k + 1023) << 52);
    return scale * (r + (r * r) * q) + scale;
}

// Rounding 1.5 * 2^23 away rounds a float of magnitude below 2^22 to an integer.
constexpr float floatRoundingShift = 12582912.0f;
constexpr std::int32_t floatRoundingShiftBits = 0x4b400000;

/** e^y - 1 in float for y from -87 to 88; exact for y = 0, within 2 ulps of the platform's expm1 elsewhere. */
inline Floats expm1Of (Floats y) noexcept
{
    // y = k ln2 + r, |r| <= ln2 / 2; ln2 in two parts, the first exact times any k here.
    const auto shifted = y * 1.44269504f + floatRoundingShift;
    const auto kf = shifted - floatRoundingShift;
    const auto k = (Ints) shifted - floatRoundingShiftBits;
    const auto r = (y - kf * 0.693359375f) - kf * -2.12194440e-4f;

    // e^r - 1 = r + r^2 (1/2! + r/3! + ... + r^5/7!): the next term is below 2e-8 of r.
    auto q = 1.0f / 5040.0f + Floats{};
    q = q * r + 1.0f / 720.0f;
    q = q * r + 1.0f / 120.0f;
    q = q * r + 1.0f / 24.0f;
    q = q * r + 1.0f / 6.0f;
    q = q * r + 0.5f;

    const auto scale = (Floats) ((k + 127) << 23);
    return scale * (r + (r * r) * q) + (scale - 1.0f);
}

/** tanh in float for |a| up to 40 (the lanes meet at most sinh(4), about 27.3): odd, exact at 0,
    worked out on |a| in the steps the platform's float tanh takes, so that the two agree on most
    values: with t = e^(-2|a|) - 1, -t / (t + 2) below 1; with t = e^(2|a|) - 1, 1 - 2 / (t + 2)
    from 1. The exponent for a: */
inline Floats tanhExponent (Floats a) noexcept
{
    const auto twice = magnitudeOf (a + a);
    return magnitudeOf (a) >= 1.0f ? twice : -twice;
}

/** tanh(a) from t = e^tanhExponent(a) - 1. */
inline Floats tanhFrom (Floats t, Floats a) noexcept
{
    const auto large = magnitudeOf (a) >= 1.0f;
    const auto quotient = (large ? 2.0f : -t) / (t + 2.0f);
    return withSignOf (large ? 1.0f - quotient : quotient, a);
}

inline Floats tanhOf (Floats a) noexcept { return tanhFrom (expm1Of (tanhExponent (a)), a); }

/** sinh in float for |a| up to 80: odd, exact at 0, worked out on |a| in the steps the
    platform's float sinh takes: with t = e^|a| - 1, (2t - t^2 / (t + 1)) / 2 below 1 and
    (t + t / (t + 1)) / 2 from 1. */
inline Floats sinhFrom (Floats t, Floats a) noexcept
{
    const auto small = magnitudeOf (a) < 1.0f;
    const auto quotient = (small ? t * t : t) / (t + 1.0f);
    return withSignOf (0.5f * (small ? 2.0f * t - quotient : t + quotient), a);
}

inline Floats sinhOf (Floats a) noexcept { return sinhFrom (expm1Of (magnitudeOf (a)), a); }

/** sin in float for |t| up to 100 (the lanes meet at most 4 pi). */
inline Floats sinOf (Floats t) noexcept
{
    // t = k pi + r, |r| <= pi/2, with pi in four parts whose first three multiply k exactly and
    // whose first two subtract exactly; sin t = (-1)^k sin r.
    const auto shifted = t * 0.318309886f + floatRoundingShift;
    const auto kf = shifted - floatRoundingShift;
    const auto k = (Ints) shifted - floatRoundingShiftBits;
    auto r = t - kf * 3.140625f;
    r = r - kf * 0.0009670257568359375f;
    r = r - kf * 6.2771141529083251953e-07f;
    r = r - kf * 1.2154201256553420762e-10f;
    const auto r2 = r * r;

    // Taylor series to r^13: the next term is below 7e-10 at pi/2.
    auto s = 1.0f / 6227020800.0f + Floats{};
    s = s * r2 + -1.0f / 39916800.0f;
    s = s * r2 + 1.0f / 362880.0f;
    s = s * r2 + -1.0f / 5040.0f;
    s = s * r2 + 1.0f / 120.0f;
    s = s * r2 + -1.0f / 6.0f;
    const auto sine = r + (r * r2) * s;
    return (Floats) ((Ints) sine ^ (k << 31));
}

/** dB-to-gain as juce::Decibels::decibelsToGain does it on a float (10^(0.05 level), 0 at its
    default floor of -100 dB and below), with 10^x in double rounded to float. */
inline Floats decibelsToGain (Floats decibels) noexcept
{
    const auto exponent = decibels * 0.05f;
    const auto gain = narrow (expOf (widen (exponent) * 2.30258509299404568402));
    return decibels > -100.0f ? gain : Floats{};
}

/** The chain's steps on lanes (the Maths policy of dsp/SaturationCurve.h). */
struct LaneMaths
{
    static Doubles toDouble (Floats v) noexcept { return widen (v); }
    static Floats toFloat (Doubles v) noexcept { return narrow (v); }
    static Floats tanh (Floats v) noexcept { return tanhOf (v); }
    static Floats sinh (Floats v) noexcept { return sinhOf (v); }
    static Floats sin (Floats v) noexcept { return sinOf (v); }
    static Doubles abs (Doubles v) noexcept { return magnitudeOf (v); }

    static Floats negateWhereBelowZero (Floats magnitude, Floats sign) noexcept
    {
        return (Floats) ((Ints) magnitude ^ ((sign < 0.0f) & INT32_MIN));
    }
};
} // namespace
