#pragma once

// The settled path's four-lane arithmetic. Internal to SaturationStage.cpp: include it from
// there only (its helpers live in an unnamed namespace).

#include "dsp/SaturationStage.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// The settled path. With no smoother ramping every gain is a constant, so the levels become
// gains once per block and the rest of the chain runs on four samples at a time: the float
// steps in float lanes, the double steps in double lanes, each rounded exactly where the
// per-sample chain rounds it. The only departure is that tanh, sinh and sin come from the
// double-precision evaluations below, rounded to float, instead of the platform's float
// functions: both are within an ulp of the true value, so they agree on nearly every input
// and differ by one float ulp where they don't.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    #define QUILLMERE_SETTLED_SSE2 1
#else
    #define QUILLMERE_SETTLED_SSE2 0
#endif

#if QUILLMERE_SETTLED_SSE2
    #include <emmintrin.h>

namespace
{
namespace lanes
{
inline __m128d splat (double v) noexcept { return _mm_set1_pd (v); }
inline __m128d add (__m128d a, __m128d b) noexcept { return _mm_add_pd (a, b); }
inline __m128d sub (__m128d a, __m128d b) noexcept { return _mm_sub_pd (a, b); }
inline __m128d mul (__m128d a, __m128d b) noexcept { return _mm_mul_pd (a, b); }
inline __m128d div (__m128d a, __m128d b) noexcept { return _mm_div_pd (a, b); }

/** Spreads the two 32-bit integers in the low half of v over the two 64-bit lanes. */
inline __m128i spread (__m128i v) noexcept { return _mm_shuffle_epi32 (v, _MM_SHUFFLE (1, 1, 0, 0)); }

/** e^y - 1 for |y| up to about 700, to within about 1e-11 relative. */
inline __m128d expm1 (__m128d y) noexcept
{
    // y = k ln2 + r with |r| <= ln2 / 2; ln2Hi has enough trailing zeros for k ln2Hi to be exact.
    const auto k = _mm_cvtpd_epi32 (mul (y, splat (1.4426950408889634074)));
    const auto kd = _mm_cvtepi32_pd (k);
    const auto r =
        sub (sub (y, mul (kd, splat (6.93147180369123816490e-01))), mul (kd, splat (1.90821492927058770002e-10)));

    // e^r - 1 = r + r^2 (1/2! + r/3! + ... + r^7/9!): the next term is below 3e-11 of r, far
    // inside the half ulp of float precision that the results are rounded to.
    auto q = splat (1.0 / 362880.0);
    q = add (mul (q, r), splat (1.0 / 40320.0));
    q = add (mul (q, r), splat (1.0 / 5040.0));
    q = add (mul (q, r), splat (1.0 / 720.0));
    q = add (mul (q, r), splat (1.0 / 120.0));
    q = add (mul (q, r), splat (1.0 / 24.0));
    q = add (mul (q, r), splat (1.0 / 6.0));
    q = add (mul (q, r), splat (0.5));
    const auto p = add (r, mul (mul (r, r), q));

    // e^y - 1 = 2^k (e^r - 1) + (2^k - 1); exact for k = 0.
    const auto scale = _mm_castsi128_pd (_mm_slli_epi64 (spread (_mm_add_epi32 (k, _mm_set1_epi32 (1023))), 52));
    return add (mul (scale, p), sub (scale, splat (1.0)));
}

/** tanh in double; beyond |a| = 10 the float result is +-1 anyway. */
inline __m128d tanh (__m128d a) noexcept
{
    const auto clamped = _mm_min_pd (_mm_max_pd (a, splat (-10.0)), splat (10.0));
    const auto e = expm1 (add (clamped, clamped));
    return div (e, add (e, splat (2.0)));
}

/** sinh in double for |a| up to 16. */
inline __m128d sinh (__m128d a) noexcept
{
    const auto e = expm1 (a);
    return div (mul (mul (splat (0.5), e), add (e, splat (2.0))), add (e, splat (1.0)));
}

/** sin in double for |t| up to a few hundred. */
inline __m128d sin (__m128d t) noexcept
{
    // t = k pi/2 + r, |r| <= pi/4, with pi/2 in three parts whose first two multiply k exactly.
    const auto k = _mm_cvtpd_epi32 (mul (t, splat (6.36619772367581382433e-01)));
    const auto kd = _mm_cvtepi32_pd (k);
    auto r = sub (t, mul (kd, splat (1.57079632673412561417e+00)));
    r = sub (r, mul (kd, splat (6.07710050630396597660e-11)));
    r = sub (r, mul (kd, splat (2.02226624879595063154e-21)));
    const auto r2 = mul (r, r);

    // Taylor series to r^11 and r^12: the next terms are below 1e-11 at pi/4.
    auto s = splat (-1.0 / 39916800.0);
    s = add (mul (s, r2), splat (1.0 / 362880.0));
    s = add (mul (s, r2), splat (-1.0 / 5040.0));
    s = add (mul (s, r2), splat (1.0 / 120.0));
    s = add (mul (s, r2), splat (-1.0 / 6.0));
    const auto sine = add (r, mul (mul (r, r2), s));

    auto c = splat (1.0 / 479001600.0);
    c = add (mul (c, r2), splat (-1.0 / 3628800.0));
    c = add (mul (c, r2), splat (1.0 / 40320.0));
    c = add (mul (c, r2), splat (-1.0 / 720.0));
    c = add (mul (c, r2), splat (1.0 / 24.0));
    c = add (mul (c, r2), splat (-0.5));
    const auto cosine = add (splat (1.0), mul (r2, c));

    // Odd quadrants take the cosine; quadrants 2 and 3 flip the sign.
    const auto odd =
        _mm_castsi128_pd (spread (_mm_cmpeq_epi32 (_mm_and_si128 (k, _mm_set1_epi32 (1)), _mm_set1_epi32 (1))));
    const auto value = _mm_or_pd (_mm_and_pd (odd, cosine), _mm_andnot_pd (odd, sine));
    const auto sign = _mm_castsi128_pd (_mm_slli_epi64 (spread (_mm_and_si128 (k, _mm_set1_epi32 (2))), 62));
    return _mm_xor_pd (value, sign);
}

inline __m128d lowHalf (__m128 v) noexcept { return _mm_cvtps_pd (v); }
inline __m128d highHalf (__m128 v) noexcept { return _mm_cvtps_pd (_mm_movehl_ps (v, v)); }
inline __m128 toFloats (__m128d low, __m128d high) noexcept
{
    return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
}
inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

/** The soft clip of two lanes, each rounded to float as the chain rounds it. */
inline __m128d clip (__m128d b) noexcept
{
    const auto signBit = splat (-0.0);
    const auto magnitude = _mm_andnot_pd (signBit, b);
    const auto squared = mul (b, b);
    auto denominator = add (splat (1.0), magnitude);
    denominator = add (denominator, squared);
    denominator = add (denominator, mul (mul (splat (0.66422417311781), squared), magnitude));
    denominator = add (denominator, mul (mul (splat (0.36483285408241), squared), squared));
    const auto c = sub (splat (1.0), div (splat (1.0), denominator));
    // Negating before the rounding to float gives the same as after it.
    return _mm_xor_pd (c, _mm_and_pd (_mm_cmplt_pd (b, _mm_setzero_pd()), signBit));
}

/** The lower half of the wave-shaper, tanh(sinh(d)) - (0.2 d) sin(pi d), on four lanes. */
inline __m128 shapeBelowZero (__m128 d) noexcept
{
    const auto hyperbolic = toFloats (sinh (lowHalf (d)), sinh (highHalf (d)));
    const auto outer = toFloats (tanh (lowHalf (hyperbolic)), tanh (highHalf (hyperbolic)));

    const auto sineArgument = _mm_mul_ps (_mm_set1_ps (3.1415927f), d);
    const auto sine = toFloats (sin (lowHalf (sineArgument)), sin (highHalf (sineArgument)));

    const auto rippleLow = mul (mul (splat (0.2), lowHalf (d)), lowHalf (sine));
    const auto rippleHigh = mul (mul (splat (0.2), highHalf (d)), highHalf (sine));
    return toFloats (sub (lowHalf (outer), rippleLow), sub (highHalf (outer), rippleHigh));
}

/** The upper half of the wave-shaper, tanh(d), on four lanes. */
inline __m128 shapeAboveZero (__m128 d) noexcept { return toFloats (tanh (lowHalf (d)), tanh (highHalf (d))); }

/** The wave-shaper on four lanes of d, all of them within +-4: each lane gets the half its sign
    chooses (a negative zero counts as above). */
inline __m128 shape (__m128 d) noexcept
{
    const auto negative = _mm_cmplt_ps (d, _mm_setzero_ps());
    const auto signs = _mm_movemask_ps (negative);

    if (signs == 0)
        return shapeAboveZero (d);

    if (signs == 0xf)
        return shapeBelowZero (d);

    // Both signs: one tanh serves both halves, on d above zero and on sinh(d) below.
    const auto hyperbolic = toFloats (sinh (lowHalf (d)), sinh (highHalf (d)));
    const auto tanhArgument = select (negative, hyperbolic, d);
    const auto outer = toFloats (tanh (lowHalf (tanhArgument)), tanh (highHalf (tanhArgument)));

    const auto sineArgument = _mm_mul_ps (_mm_set1_ps (3.1415927f), d);
    const auto sine = toFloats (sin (lowHalf (sineArgument)), sin (highHalf (sineArgument)));

    const auto rippleLow = mul (mul (splat (0.2), lowHalf (d)), lowHalf (sine));
    const auto rippleHigh = mul (mul (splat (0.2), highHalf (d)), highHalf (sine));
    const auto below = toFloats (sub (lowHalf (outer), rippleLow), sub (highHalf (outer), rippleHigh));
    return select (negative, below, outer);
}

/** The chain with settled gains, four samples at a time. */
class SettledLanes
{
public:
    explicit SettledLanes (const SaturationStage::SettledGains& g) noexcept :
        gains (g), preGain (_mm_set1_ps (g.preGain)), postGain (_mm_set1_ps (g.postGain)), mix (_mm_set1_ps (g.mix)),
        dryWeight (splat (g.dryWeight)), outputGain (splat (g.outputGain))
    {
    }

    /** A run of a multiple of four samples, in place, at most maxRun long.

        The work goes in passes over the whole run, each a short loop whose iterations do not
        depend on one another, so the processor overlaps many of them instead of waiting on one
        long chain of dependent steps per sample. */
    void process (float* samples, int numSamples) const noexcept
    {
        alignas (16) float d[maxRun];
        const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto shaperRange = _mm_set1_ps (4.0f);

        auto inRange = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        auto anyBelow = _mm_setzero_ps();
        auto anyAbove = _mm_setzero_ps();

        for (int i = 0; i < numSamples; i += 4)
        {
            const auto di = _mm_mul_ps (preGain, _mm_loadu_ps (samples + i));
            _mm_store_ps (d + i, di);
            inRange = _mm_and_ps (inRange, _mm_cmple_ps (_mm_and_ps (di, magnitudeMask), shaperRange));
            const auto below = _mm_cmplt_ps (di, _mm_setzero_ps());
            anyBelow = _mm_or_ps (anyBelow, below);
            anyAbove = _mm_or_ps (anyAbove, _mm_cmpge_ps (di, _mm_setzero_ps()));
        }

        // Beyond |d| = 4 (inputs over 4.5 dB above full scale at the top drive) the lower half can
        // come close to zero, where the clip's gain would turn the one-ulp difference between two
        // good sines into more than the chain's tolerance: such samples, and infinite or NaN
        // ones, take the platform's functions.
        if (_mm_movemask_ps (inRange) != 0xf)
        {
            processByChunks (samples, d, numSamples);
            return;
        }

        alignas (16) float shaped[maxRun];

        if (_mm_movemask_ps (anyBelow) == 0)
            shapeAbove (d, shaped, numSamples);
        else if (_mm_movemask_ps (anyAbove) == 0)
            shapeBelow (d, shaped, numSamples);
        else
            shapeBySign (d, shaped, numSamples);

        for (int i = 0; i < numSamples; i += 4)
            _mm_storeu_ps (samples + i, finish (_mm_loadu_ps (samples + i), _mm_load_ps (shaped + i)));
    }

    static constexpr int maxRun = 256;

private:
    /** The rest of the chain after the shaper, on four samples x with their shaped values s. */
    __m128 finish (__m128 x, __m128 s) const noexcept
    {
        const auto scaled = _mm_mul_ps (postGain, s);
        const auto clipped =
            toFloats (clip (mul (splat (0.5), lowHalf (scaled))), clip (mul (splat (0.5), highHalf (scaled))));
        const auto wet = _mm_mul_ps (mix, clipped);
        const auto makeUp = splat (SaturationStage::makeUpGain);
        const auto low = mul (mul (add (lowHalf (wet), mul (dryWeight, lowHalf (x))), makeUp), outputGain);
        const auto high = mul (mul (add (highHalf (wet), mul (dryWeight, highHalf (x))), makeUp), outputGain);
        return toFloats (low, high);
    }

    /** Rare runs with out-of-range samples: four at a time; a sample out of range takes the
        platform's functions, its neighbours stay on the lanes, so every sample's result
        depends on its own value alone. */
    void processByChunks (float* samples, const float* d, int numSamples) const noexcept
    {
        const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto shaperRange = _mm_set1_ps (4.0f);

        for (int i = 0; i < numSamples; i += 4)
        {
            const auto di = _mm_load_ps (d + i);
            const auto x = _mm_loadu_ps (samples + i);
            const auto inRange = _mm_cmple_ps (_mm_and_ps (di, magnitudeMask), shaperRange);
            const auto lanesInRange = _mm_movemask_ps (inRange);

            if (lanesInRange == 0xf)
            {
                _mm_storeu_ps (samples + i, finish (x, shape (di)));
                continue;
            }

            // The lanes out of range are zeroed for the lanes' sake and then replaced.
            alignas (16) float y[4];
            _mm_store_ps (y, finish (_mm_and_ps (x, inRange), shape (_mm_and_ps (di, inRange))));

            for (int j = 0; j < 4; ++j)
                if ((lanesInRange & (1 << j)) == 0)
                    y[j] = SaturationStage::processSettledSample (gains, samples[i + j]);

            _mm_storeu_ps (samples + i, _mm_load_ps (y));
        }
    }

    /** tanh(d) over a list whose length is a multiple of four. */
    static void shapeAbove (const float* d, float* out, int count) noexcept
    {
        for (int k = 0; k < count; k += 4)
            _mm_store_ps (out + k, shapeAboveZero (_mm_load_ps (d + k)));
    }

    /** tanh(sinh(d)) - (0.2 d) sin(pi d) over a list whose length is a multiple of four. */
    static void shapeBelow (const float* d, float* out, int count) noexcept
    {
        alignas (16) float outer[maxRun + 4], sine[maxRun + 4];

        for (int k = 0; k < count; k += 4)
        {
            const auto dk = _mm_load_ps (d + k);
            _mm_store_ps (outer + k, toFloats (sinh (lowHalf (dk)), sinh (highHalf (dk))));
        }

        for (int k = 0; k < count; k += 4)
            _mm_store_ps (outer + k, shapeAboveZero (_mm_load_ps (outer + k)));

        for (int k = 0; k < count; k += 4)
        {
            const auto dk = _mm_load_ps (d + k);
            const auto sineArgument = _mm_mul_ps (_mm_set1_ps (3.1415927f), dk);
            _mm_store_ps (sine + k, toFloats (sin (lowHalf (sineArgument)), sin (highHalf (sineArgument))));
        }

        // out may be d itself: each group of four is read before it is written.
        for (int k = 0; k < count; k += 4)
        {
            const auto dk = _mm_load_ps (d + k);
            const auto sineK = _mm_load_ps (sine + k);
            const auto outerK = _mm_load_ps (outer + k);
            const auto rippleLow = mul (mul (splat (0.2), lowHalf (dk)), lowHalf (sineK));
            const auto rippleHigh = mul (mul (splat (0.2), highHalf (dk)), highHalf (sineK));
            _mm_store_ps (out + k, toFloats (sub (lowHalf (outerK), rippleLow), sub (highHalf (outerK), rippleHigh)));
        }
    }

    /** Both signs in the run: the samples are sorted by sign, each half runs over its own
        samples only, and the results go back to their places. */
    static void shapeBySign (const float* d, float* shaped, int numSamples) noexcept
    {
        alignas (16) float above[maxRun + 4], below[maxRun + 4];
        int aboveAt[maxRun + 4], belowAt[maxRun + 4];
        int numAbove = 0, numBelow = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            // Written to both lists, kept in one: no branch to mispredict on a random sign.
            const auto v = d[i];
            const auto isBelow = v < 0.0f ? 1 : 0;
            above[numAbove] = v;
            aboveAt[numAbove] = i;
            below[numBelow] = v;
            belowAt[numBelow] = i;
            numBelow += isBelow;
            numAbove += 1 - isBelow;
        }

        for (int k = 0; k < 4; ++k)
        {
            above[numAbove + k] = 0.0f;
            below[numBelow + k] = -1.0f;
        }

        const auto roundUp = [] (int n) { return (n + 3) & ~3; };
        shapeAbove (above, above, roundUp (numAbove));
        shapeBelow (below, below, roundUp (numBelow));

        for (int k = 0; k < numAbove; ++k)
            shaped[aboveAt[k]] = above[k];
        for (int k = 0; k < numBelow; ++k)
            shaped[belowAt[k]] = below[k];
    }

    SaturationStage::SettledGains gains;
    __m128 preGain, postGain, mix;
    __m128d dryWeight, outputGain;
};
} // namespace lanes
} // namespace
#endif
