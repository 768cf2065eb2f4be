// The chain on QUILLMERE_LANE_WIDTH samples at a time, for one instruction set. Included once by
// each of dsp/ChainLanes*.cpp, which name the width and the set (QUILLMERE_LANE_SET, the
// namespace of the two entry points) and are compiled for that set. Everything but the entry
// points has internal linkage, so no code compiled here can stand in for code of another set.
//
// The lanes are GCC vector types of floats and of doubles, as wide as the set's registers for
// the floats (the doubles take two registers): every float step of the chain is a float
// operation and every double step a double operation, in the chain's order, rounded where the
// chain rounds (-ffp-contract=off keeps each rounding). The departures from the per-sample chain:
// - tanh, sinh and sin are evaluated in float lanes (range reduction and short series, within
//   a few float ulps; tanh and sinh in the same steps as the platform's float functions, so
//   the two agree on nearly every value) instead of the platform's functions; the rest of the
//   chain keeps their differences below 2e-6 of the output;
// - while a control glides, the dB-to-gain conversions are 10^x in double rounded to float
//   (error below 2e-10 relative) instead of the platform's powf.
// Samples whose pre-gained level d lies beyond +-4, or is infinite or NaN, are left to the
// per-sample chain: there the lower half of the shaper can come close to zero, where the clip's
// gain would turn a one-ulp difference into more than the chain's tolerance.

#include "dsp/ChainLanes.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#if !defined(QUILLMERE_LANE_WIDTH) || !defined(QUILLMERE_LANE_SET)
    #error "Define QUILLMERE_LANE_WIDTH and QUILLMERE_LANE_SET before including this file"
#endif

// Every scratch list here is written before it is read, over a length the compiler cannot
// follow (runs padded to the width); g++ without link-time optimisation warns that they may be
// read uninitialised. Zeroing them would cost a short block a tenth of its time.
#if defined(__GNUC__) && !defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace
{
constexpr int width = QUILLMERE_LANE_WIDTH;

typedef float Floats __attribute__ ((vector_size (4 * width)));
typedef double Doubles __attribute__ ((vector_size (8 * width)));
typedef std::int32_t Ints __attribute__ ((vector_size (4 * width)));
typedef std::int64_t Longs __attribute__ ((vector_size (8 * width)));

inline Floats load (const float* p) noexcept
{
    Floats v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Floats v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }

inline Ints loadMask (const std::int32_t* p) noexcept
{
    Ints v;
    __builtin_memcpy (&v, p, sizeof (v));
    return v;
}

inline void storeMask (std::int32_t* p, Ints v) noexcept { __builtin_memcpy (p, &v, sizeof (v)); }

inline Floats splat (float v) noexcept { return v - Floats{}; }

inline Doubles widen (Floats v) noexcept { return __builtin_convertvector(v, Doubles); }
inline Floats narrow (Doubles v) noexcept { return __builtin_convertvector(v, Floats); }

/** One bit per lane, set where the mask is set (the set's own "move mask"). */
inline unsigned laneBits (Ints mask) noexcept
{
#if QUILLMERE_LANE_WIDTH == 4
    return static_cast<unsigned> (_mm_movemask_ps ((__m128) mask));
#elif QUILLMERE_LANE_WIDTH == 8
    return static_cast<unsigned> (_mm256_movemask_ps ((__m256) mask));
#elif QUILLMERE_LANE_WIDTH == 16 && defined(__AVX512F__)
    return static_cast<unsigned> (_mm512_test_epi32_mask ((__m512i) mask, (__m512i) mask));
#else
    // Any other width, or 16 lanes built for a narrower set (the tests run the 16-lane kernel
    // that way on processors without AVX-512).
    unsigned bits = 0;
    for (int lane = 0; lane < QUILLMERE_LANE_WIDTH; ++lane)
        bits |= (mask[lane] != 0 ? 1u : 0u) << lane;
    return bits;
#endif
}

constexpr unsigned allLanes = (1u << width) - 1u;

inline bool anyLane (Ints mask) noexcept { return laneBits (mask) != 0; }

constexpr std::int64_t signBit = INT64_MIN;

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer, to nearest (even),
// which then stands in the low bits of the sum.
constexpr double roundingShift = 6755399441055744.0;
constexpr std::int64_t roundingShiftBits = 0x4338000000000000;

/** e^y = scale (1 + p) in double: scale a power of two, p = e^r - 1 with |r| <= ln2 / 2. For |y|
    up to about 700, to within about 2e-10 relative in p: the gains it gives are rounded to float. */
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

// The shaper's functions in float, each to within a few float ulps: float lanes are twice as
// many per instruction as double ones. Rounding 1.5 * 2^23 away rounds a float of magnitude
// below 2^22 to an integer.
constexpr float floatRoundingShift = 12582912.0f;
constexpr std::int32_t floatRoundingShiftBits = 0x4b400000;

/** e^y - 1 in float for y from -87 to 88; exact for y = 0, within about 2 ulps elsewhere. */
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

/** The magnitude of each lane, and a magnitude given the sign of another value. */
inline Floats magnitudeOf (Floats v) noexcept { return (Floats) ((Ints) v & INT32_MAX); }
inline Floats withSignOf (Floats magnitude, Floats sign) noexcept
{
    return (Floats) (((Ints) magnitude & INT32_MAX) | ((Ints) sign & INT32_MIN));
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

/** sin in float for |t| up to about 100 (the lanes meet at most 4 pi). */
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

/** The chain's steps on lanes (the Maths policy of dsp/SaturationCurve.h). */
struct LaneMaths
{
    static Doubles toDouble (Floats v) noexcept { return widen (v); }
    static Floats toFloat (Doubles v) noexcept { return narrow (v); }
    static Floats tanh (Floats v) noexcept { return tanhOf (v); }
    static Floats sinh (Floats v) noexcept { return sinhOf (v); }
    static Floats sin (Floats v) noexcept { return sinOf (v); }
    static Doubles abs (Doubles v) noexcept { return (Doubles) ((Longs) v & ~signBit); }

    static Floats negateWhereBelowZero (Floats magnitude, Floats sign) noexcept
    {
        return (Floats) ((Ints) magnitude ^ ((sign < 0.0f) & INT32_MIN));
    }
};

namespace chain = quillmere::saturation;

/** dB-to-gain as juce::Decibels::decibelsToGain does it on a float (10^(0.05 level), 0 at its
    default floor of -100 dB and below), with 10^x in double. */
inline Floats decibelsToGain (Floats decibels) noexcept
{
    const auto exponent = decibels * 0.05f;
    const auto gain = narrow (expOf (widen (exponent) * 2.30258509299404568402));
    return decibels > -100.0f ? gain : Floats{};
}

/** True in the lanes whose pre-gained level the lanes take: |d| <= 4 (so neither infinite nor NaN). */
inline Ints inShaperRange (Floats d) noexcept { return magnitudeOf (d) <= 4.0f; }

constexpr int settledCapacity = quillmere::lanes::maxSettledRun + width;

constexpr int roundUp (int n) noexcept { return (n + width - 1) / width * width; }

//==============================================================================
/** tanh(d) over a list whose length is a multiple of the width; out may be d. */
void shapeAbove (const float* d, float* out, int count) noexcept
{
    alignas (64) float exponential[settledCapacity];
    for (int k = 0; k < count; k += width)
        store (exponential + k, expm1Of (tanhExponent (load (d + k))));
    for (int k = 0; k < count; k += width)
        store (out + k, tanhFrom (load (exponential + k), load (d + k)));
}

/** The lower half of the shaper over a list whose length is a multiple of the width, in passes
    whose iterations do not depend on one another, so the processor overlaps many of them; out
    may be d. */
void shapeBelow (const float* d, float* out, int count) noexcept
{
    alignas (64) float outer[settledCapacity], sine[settledCapacity];

    // Each function in two passes, e^x - 1 and the rest: fewer values live at once.
    for (int k = 0; k < count; k += width)
        store (outer + k, expm1Of (magnitudeOf (load (d + k))));
    for (int k = 0; k < count; k += width)
        store (outer + k, sinhFrom (load (outer + k), load (d + k)));

    for (int k = 0; k < count; k += width)
        store (sine + k, expm1Of (tanhExponent (load (outer + k))));
    for (int k = 0; k < count; k += width)
        store (outer + k, tanhFrom (load (sine + k), load (outer + k)));

    for (int k = 0; k < count; k += width)
        store (sine + k, LaneMaths::sin (chain::sineArgument (load (d + k))));

    for (int k = 0; k < count; k += width)
        store (out + k, chain::combineBelowZero<LaneMaths> (load (outer + k), load (d + k), load (sine + k)));
}

#if QUILLMERE_LANE_WIDTH == 8
/** For each 8-bit mask, a lane index per nibble: for compressing, lane i takes the i-th set
    lane of the mask; for expanding, lane j takes the number of set lanes below j. */
struct NibbleTables
{
    std::uint32_t compress[256]{}, expand[256]{};

    constexpr NibbleTables() noexcept
    {
        for (unsigned mask = 0; mask < 256; ++mask)
        {
            unsigned taken = 0;
            for (unsigned lane = 0; lane < 8; ++lane)
            {
                expand[mask] |= taken << (4 * lane);
                if ((mask >> lane) & 1u)
                    compress[mask] |= lane << (4 * taken++);
            }
        }
    }
};

constexpr NibbleTables nibbleTables;

inline __m256i lanesFromNibbles (std::uint32_t nibbles) noexcept
{
    const auto shifts = _mm256_setr_epi32 (0, 4, 8, 12, 16, 20, 24, 28);
    return _mm256_and_si256 (_mm256_srlv_epi32 (_mm256_set1_epi32 (static_cast<int> (nibbles)), shifts),
                             _mm256_set1_epi32 (7));
}
#endif

#if QUILLMERE_LANE_WIDTH >= 8
/** Writes the lanes of v that mask selects, in order, to out (which has room for a whole
    width); returns how many it wrote. */
inline int compressTo (float* out, Floats v, unsigned mask) noexcept
{
    #if QUILLMERE_LANE_WIDTH == 8
    store (out, (Floats) _mm256_permutevar8x32_ps ((__m256) v, lanesFromNibbles (nibbleTables.compress[mask])));
    #elif defined(__AVX512F__)
    store (out, (Floats) _mm512_maskz_compress_ps (static_cast<__mmask16> (mask), (__m512) v));
    #else
    int taken = 0;
    for (int lane = 0; lane < width; ++lane)
        if ((mask >> lane) & 1u)
            out[taken++] = v[lane];
    #endif
    return __builtin_popcount (mask);
}

/** The inverse: the lanes mask selects take the values from, in order; the others are
    undefined. Reads a whole width from from. */
inline Floats expandFrom (const float* from, unsigned mask) noexcept
{
    #if QUILLMERE_LANE_WIDTH == 8
    return (Floats) _mm256_permutevar8x32_ps ((__m256) load (from), lanesFromNibbles (nibbleTables.expand[mask]));
    #elif defined(__AVX512F__)
    return (Floats) _mm512_maskz_expand_ps (static_cast<__mmask16> (mask), (__m512) load (from));
    #else
    Floats v{};
    int taken = 0;
    for (int lane = 0; lane < width; ++lane)
        if ((mask >> lane) & 1u)
            v[lane] = from[taken++];
    return v;
    #endif
}

/** Both signs in the list, whose length is a multiple of the width: the values are sorted by
    sign a group of lanes at a time, each half runs over its own values only, and the results
    are put back in their places. */
void shapeBySign (const float* d, float* shaped, int count) noexcept
{
    alignas (64) float above[settledCapacity + width], below[settledCapacity + width];
    unsigned masks[settledCapacity / width];
    int numAbove = 0, numBelow = 0;

    for (int k = 0; k < count; k += width)
    {
        const auto values = load (d + k);
        const auto mask = laneBits (values < 0.0f);
        masks[k / width] = mask;
        numBelow += compressTo (below + numBelow, values, mask);
        numAbove += compressTo (above + numAbove, values, ~mask & allLanes);
    }

    for (int k = 0; k < width; ++k)
    {
        above[numAbove + k] = 0.0f;
        below[numBelow + k] = -1.0f;
    }

    shapeAbove (above, above, roundUp (numAbove));
    shapeBelow (below, below, roundUp (numBelow));

    numAbove = numBelow = 0;
    for (int k = 0; k < count; k += width)
    {
        const auto mask = masks[k / width];
        const auto fromBelow = expandFrom (below + numBelow, mask);
        const auto fromAbove = expandFrom (above + numAbove, ~mask & allLanes);
        numBelow += __builtin_popcount (mask);
        numAbove += width - __builtin_popcount (mask);
        store (shaped + k, load (d + k) < 0.0f ? fromBelow : fromAbove);
    }
}

/** Sorting by sign costs little next to the shaper on these lanes: a run is sorted once more
    than a fifth of its groups have both signs. */
constexpr int sortShare = 5;
#else
/** Both signs in the list: the values are sorted by sign one by one (4 lanes have no
    permute by index), each half runs over its own values only, and the results go back to their
    places. */
void shapeBySign (const float* d, float* shaped, int count) noexcept
{
    alignas (64) float above[settledCapacity], below[settledCapacity];
    int aboveAt[settledCapacity], belowAt[settledCapacity];
    int numAbove = 0, numBelow = 0;

    for (int i = 0; i < count; ++i)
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

    for (int k = 0; k < width; ++k)
    {
        above[numAbove + k] = 0.0f;
        below[numBelow + k] = -1.0f;
    }

    shapeAbove (above, above, roundUp (numAbove));
    shapeBelow (below, below, roundUp (numBelow));

    for (int k = 0; k < numAbove; ++k)
        shaped[aboveAt[k]] = above[k];
    for (int k = 0; k < numBelow; ++k)
        shaped[belowAt[k]] = below[k];
}

/** Sorting one by one costs as much as a half of the shaper: a run is sorted once more than a
    third of its groups have both signs. */
constexpr int sortShare = 3;
#endif

/** Copies a run into a list padded to a multiple of the width with its last value, so the
    padding neither leaves the shaper's range nor adds a sign the run does not have. */
int copyPadded (const float* from, float* to, int count) noexcept
{
    const auto padded = roundUp (count);
    for (int i = 0; i < count; ++i)
        to[i] = from[i];
    for (int i = count; i < padded; ++i)
        to[i] = from[count - 1];
    return padded;
}

/** The pre-gained levels of a run: d in range, 0 in its place where out of range (so the
    shaper only ever sees values it takes), the lanes out of range marked in outside, and for
    each group of width values whether it lies above zero, below, or on both sides. */
enum GroupSigns : unsigned char
{
    groupAbove,
    groupBelow,
    groupMixed
};

struct PreGained
{
    bool allInRange;
    int numAbove, numBelow, numMixed; // groups
};

template <typename PreGainOf>
PreGained preGain (const float* x, float* d, std::int32_t* outside, unsigned char* groups, int padded,
                   PreGainOf&& preGainAt) noexcept
{
    Ints notAllIn{};
    int counts[3]{};

    for (int k = 0; k < padded; k += width)
    {
        const auto dk = preGainAt (k) * load (x + k);
        const auto in = inShaperRange (dk);
        const auto kept = in ? dk : Floats{};
        storeMask (outside + k, ~in);
        notAllIn |= ~in;
        store (d + k, kept);

        const auto below = laneBits (kept < 0.0f);
        const auto group = below == 0 ? groupAbove : below == allLanes ? groupBelow : groupMixed;
        groups[k / width] = group;
        ++counts[group];
    }

    return { !anyLane (notAllIn), counts[groupAbove], counts[groupBelow], counts[groupMixed] };
}

/** The shaper over a run whose groups have both signs. Where few groups mix signs (a voice
    changes sign rarely), each group goes whole to the half its sign chooses, the mixed ones to
    both halves; where many do (noise), the values are sorted by sign one by one. */
void shapeByGroups (const float* d, float* shaped, const unsigned char* groups, int padded,
                    const PreGained& levels) noexcept
{
    const auto numGroups = padded / width;
    if (levels.numMixed * sortShare > numGroups)
    {
        shapeBySign (d, shaped, padded);
        return;
    }

    alignas (64) float above[settledCapacity], below[settledCapacity];
    int numAbove = 0, numBelow = 0;

    for (int g = 0; g < numGroups; ++g)
    {
        const auto values = load (d + g * width);
        if (groups[g] != groupBelow)
            store (above + width * numAbove++, values);
        if (groups[g] != groupAbove)
            store (below + width * numBelow++, values);
    }

    shapeAbove (above, above, width * numAbove);
    shapeBelow (below, below, width * numBelow);

    numAbove = numBelow = 0;
    for (int g = 0; g < numGroups; ++g)
    {
        if (groups[g] == groupAbove)
            store (shaped + g * width, load (above + width * numAbove++));
        else if (groups[g] == groupBelow)
            store (shaped + g * width, load (below + width * numBelow++));
        else
        {
            const auto values = load (d + g * width);
            const auto belowShaped = load (below + width * numBelow++);
            const auto aboveShaped = load (above + width * numAbove++);
            store (shaped + g * width, values < 0.0f ? belowShaped : aboveShaped);
        }
    }
}

/** The shaper over a run, every value within +-4, each taking the half its sign chooses (a
    negative zero counts as above). */
void shape (const float* d, float* shaped, const unsigned char* groups, int padded, const PreGained& levels) noexcept
{
    if (levels.numBelow == 0 && levels.numMixed == 0)
        shapeAbove (d, shaped, padded);
    else if (levels.numAbove == 0 && levels.numMixed == 0)
        shapeBelow (d, shaped, padded);
    else
        shapeByGroups (d, shaped, groups, padded, levels);
}

/** The input of a run in place: the caller's samples themselves when the run fills whole
    groups of lanes, else a copy padded with its last value (see copyPadded). */
template <int capacity>
struct RunInput
{
    RunInput (float* samples, int count) noexcept :
        whole (count % width == 0), padded (roundUp (count)), x (whole ? samples : copy)
    {
        if (!whole)
            copyPadded (samples, copy, count);
    }

    /** Hands the copy's first count values back to the caller's samples. */
    void finish (float* samples, int count) const noexcept
    {
        if (!whole)
            for (int i = 0; i < count; ++i)
                samples[i] = copy[i];
    }

    const bool whole;
    const int padded;
    alignas (64) float copy[static_cast<std::size_t> (capacity)];
    float* const x;
};

/** The last pass of a run: each group's lane results replace its inputs x, and the lanes the
    lanes do not take get the per-sample chain's result, worked out first, while x still holds
    them. */
template <typename LaneResult, typename Fallback>
void finishRun (float* x, const std::int32_t* outside, int count, int padded, bool allInRange, LaneResult&& laneAt,
                Fallback&& fallbackAt) noexcept
{
    if (allInRange)
    {
        for (int k = 0; k < padded; k += width)
            store (x + k, laneAt (k));
        return;
    }

    alignas (64) float fallback[settledCapacity];
    for (int i = 0; i < count; ++i)
        if (outside[i] != 0)
            fallback[i] = fallbackAt (i);

    for (int k = 0; k < padded; k += width)
    {
        const auto result = laneAt (k);
        store (x + k, loadMask (outside + k) != 0 ? load (fallback + k) : result);
    }
}

/** A settled run of at most maxSettledRun samples, in place. */
void settledRun (const chain::SettledGains& gains, float* samples, int count,
                 const quillmere::lanes::ScalarChain& scalar) noexcept
{
    RunInput<settledCapacity> input (samples, count);
    const auto* x = input.x;
    const auto padded = input.padded;
    alignas (64) float d[settledCapacity];
    alignas (64) std::int32_t outside[settledCapacity];

    const auto preGainLanes = splat (gains.preGain);
    unsigned char groups[settledCapacity / width];
    const auto levels = preGain (x, d, outside, groups, padded, [&] (int) { return preGainLanes; });
    shape (d, d, groups, padded, levels);

    const auto postGain = splat (gains.postGain);
    for (int k = 0; k < padded; k += width)
        store (d + k, chain::clipOf<LaneMaths> (postGain, load (d + k)));

    const auto wetWeight = splat (gains.mix);
    finishRun (
        input.x, outside, count, padded, levels.allInRange,
        [&] (int k) {
            return chain::mixAndLevel<LaneMaths> (load (x + k), load (d + k), wetWeight, gains.dryWeight,
                                                  gains.outputGain);
        },
        [&] (int i) { return scalar.settled (gains, x[i]); });

    input.finish (samples, count);
}

/** A run of at most maxRampedRun samples while a control glides, in place. */
void rampedRun (const quillmere::lanes::RampedControls& controls, float* samples, int count,
                const quillmere::lanes::ScalarChain& scalar) noexcept
{
    constexpr int capacity = quillmere::lanes::maxRampedRun + width;
    RunInput<capacity> input (samples, count);
    const auto* x = input.x;
    const auto padded = input.padded;
    alignas (64) float d[capacity];
    alignas (64) std::int32_t outside[capacity];

    // The caller pads the controls' lists to a multiple of the widest lanes.
    const auto* driveFirst = controls.driveFirst;
    const auto* driveSecond = controls.driveSecond;
    const auto* mixFirst = controls.mixFirst;
    const auto* mixSecond = controls.mixSecond;
    const auto* level = controls.level;

    // The gains first, each conversion in a pass of its own (fewer values live at once).
    alignas (64) float preGains[capacity], postGains[capacity], outputGains[capacity];
    if (!controls.driveHeld)
    {
        for (int k = 0; k < padded; k += width)
            store (preGains + k, decibelsToGain (chain::preGainLevel (load (driveFirst + k))));
        for (int k = 0; k < padded; k += width)
            store (postGains + k, decibelsToGain (load (driveSecond + k)));
    }
    if (!controls.levelHeld)
        for (int k = 0; k < padded; k += width)
            store (outputGains + k, decibelsToGain (load (level + k)));

    const auto heldPreGain = splat (controls.preGain);
    unsigned char groups[capacity / width + 1];
    const auto levels = preGain (x, d, outside, groups, padded,
                                 [&] (int k) { return controls.driveHeld ? heldPreGain : load (preGains + k); });
    shape (d, d, groups, padded, levels);

    const auto heldPostGain = splat (controls.postGain);
    for (int k = 0; k < padded; k += width)
    {
        const auto postGain = controls.driveHeld ? heldPostGain : load (postGains + k);
        store (d + k, chain::clipOf<LaneMaths> (postGain, load (d + k)));
    }

    finishRun (
        input.x, outside, count, padded, levels.allInRange,
        [&] (int k)
        {
            const auto dryWeight = 1.0 - widen (load (mixFirst + k));
            const auto outputGain =
                controls.levelHeld ? controls.outputGain - Doubles{} : widen (load (outputGains + k));
            return chain::mixAndLevel<LaneMaths> (load (x + k), load (d + k), load (mixSecond + k), dryWeight,
                                                  outputGain);
        },
        [&] (int i)
        { return scalar.stepped (x[i], driveFirst[i], driveSecond[i], mixFirst[i], mixSecond[i], level[i]); });

    input.finish (samples, count);
}
} // namespace

#if defined(__GNUC__) && !defined(__clang__)
    #pragma GCC diagnostic pop
#endif

namespace quillmere::lanes::QUILLMERE_LANE_SET
{
void processSettled (const saturation::SettledGains& gains, float* samples, int numSamples,
                     const ScalarChain& scalar) noexcept
{
    for (int start = 0; start < numSamples; start += maxSettledRun)
        settledRun (gains, samples + start, numSamples - start < maxSettledRun ? numSamples - start : maxSettledRun,
                    scalar);
}

void processRamped (const RampedControls& controls, float* samples, int numSamples, const ScalarChain& scalar) noexcept
{
    if (numSamples > 0)
        rampedRun (controls, samples, numSamples < maxRampedRun ? numSamples : maxRampedRun, scalar);
}
} // namespace quillmere::lanes::QUILLMERE_LANE_SET
