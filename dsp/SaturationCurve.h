#pragma once

// The saturation chain's constants and steps, written once for every path that runs it: the
// per-sample chain on the platform's maths functions, and the lanes that run many samples at a
// time. Each step is a template over a Maths policy that supplies tanh, sinh and sin on float
// values and the conversions between float and double, so a step is the same expression, rounded
// in the same places, whichever values it runs on.
//
// Nothing here depends on JUCE, and everything has internal linkage (constants, static
// templates): the lane kernels are compiled once per instruction set, and no function of one
// instruction set may ever be shared with code compiled for another.

namespace quillmere::saturation
{
/** The drive's dB value maps to the pre-gain's level as 0..24 dB -> 0..6 dB, unclamped (so the
    drive's top value of 30 dB gives 7.5 dB). */
constexpr float driveMapSourceLow = 0.0f;
constexpr float driveMapSourceHigh = 24.0f;
constexpr float driveMapTargetLow = 0.0f;
constexpr float driveMapTargetHigh = 6.0f;

/** pi as the float the shaper's sine is taken of. */
constexpr float pi = 3.1415927f;

/** The weight of the ripple on the lower half of the shaper. */
constexpr double rippleWeight = 0.2;

/** The shaped value times the post-gain is halved before the clip. */
constexpr double clipInputScale = 0.5;

/** The clip's denominator: 1 + |b| + b^2 + cubic b^2 |b| + quartic b^2 b^2. */
constexpr double clipCubic = 0.66422417311781;
constexpr double clipQuartic = 0.36483285408241;

/** The make-up factor applied after the dry/wet mix, to the dry part as well. */
constexpr double makeUpGain = 2.8;

/** The chain's gains while no control glides: every one is the same for every sample. */
struct SettledGains
{
    float preGain;     // dB-to-gain of the mapped drive
    float postGain;    // dB-to-gain of the drive
    float mix;         // wet weight
    double dryWeight;  // 1 - mix
    double outputGain; // dB-to-gain of the output level, widened
};

/** The pre-gain's level for a drive in dB: the same float steps as juce::jmap (drive, 0, 24, 0, 6). */
template <typename Float>
static inline Float preGainLevel (Float drive) noexcept
{
    return driveMapTargetLow
           + (driveMapTargetHigh - driveMapTargetLow) * (drive - driveMapSourceLow)
                 / (driveMapSourceHigh - driveMapSourceLow);
}

/** The lower half of the shaper from its parts: tanh(sinh(d)) - (0.2 d) sin(pi d), the products
    with 0.2 and the difference in double, rounded to float once. */
template <typename Maths, typename Float>
static inline Float combineBelowZero (Float outerTanh, Float d, Float sine) noexcept
{
    return Maths::toFloat (Maths::toDouble (outerTanh) - (rippleWeight * Maths::toDouble (d)) * Maths::toDouble (sine));
}

/** The argument of the lower half's sine, a float product. */
template <typename Float>
static inline Float sineArgument (Float d) noexcept
{
    return pi * d;
}

/** The lower half of the shaper, for d < 0: steeper than tanh near zero, rippling below -1. */
template <typename Maths, typename Float>
static inline Float shapeBelowZero (Float d) noexcept
{
    return combineBelowZero<Maths> (Maths::tanh (Maths::sinh (d)), d, Maths::sin (sineArgument (d)));
}

/** The rational soft clip's magnitude in double, 1 - 1/D, unrounded. */
template <typename Maths, typename Double>
static inline Double clipMagnitude (Double b) noexcept
{
    const auto magnitude = Maths::abs (b);
    const auto squared = b * b;
    const auto denominator =
        1.0 + magnitude + squared + clipCubic * squared * magnitude + clipQuartic * squared * squared;
    return 1.0 - 1.0 / denominator;
}

/** The clip of b = 0.5 (postGain x shaped): the product in float, the halving in double, the
    clip's magnitude rounded to float and given the sign of b, which is the sign of the float
    product (a negative zero counts as positive). */
template <typename Maths, typename Float>
static inline Float clipOf (Float postGain, Float shaped) noexcept
{
    const auto product = postGain * shaped;
    return Maths::negateWhereBelowZero (
        Maths::toFloat (clipMagnitude<Maths> (clipInputScale * Maths::toDouble (product))), product);
}

/** The dry/wet mix, the make-up factor and the output gain, all in double, rounded to float once. */
template <typename Maths, typename Float, typename Double>
static inline Float mixAndLevel (Float x, Float clipped, Float wetWeight, Double dryWeight, Double outputGain) noexcept
{
    const auto dry = dryWeight * Maths::toDouble (x);
    const auto wet = Maths::toDouble (wetWeight * clipped);
    return Maths::toFloat (((wet + dry) * makeUpGain) * outputGain);
}
} // namespace quillmere::saturation
