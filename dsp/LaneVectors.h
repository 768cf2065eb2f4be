#pragma once

// The vector operations the chain's lanes are built from, for QUILLMERE_LANE_WIDTH floats at a
// time: GCC vector types of floats and doubles (the doubles take two of the set's registers),
// loads and stores, conversions, masks, and the compress and expand that sort a group of lanes
// by sign. Included through dsp/LaneMaths.h, once per instruction set; everything has
// internal linkage, so no code compiled for one set can stand in for code of another.

#include <cstdint>
#include <immintrin.h>

#if !defined(QUILLMERE_LANE_WIDTH)
    #error "Define QUILLMERE_LANE_WIDTH before including this file"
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
inline Doubles splat (double v) noexcept { return v - Doubles{}; }

inline Doubles widen (Floats v) noexcept { return __builtin_convertvector(v, Doubles); }
inline Floats narrow (Doubles v) noexcept { return __builtin_convertvector(v, Floats); }

/** The magnitude of each lane, and a magnitude given the sign of another value. */
inline Floats magnitudeOf (Floats v) noexcept { return (Floats) ((Ints) v & INT32_MAX); }
inline Floats withSignOf (Floats magnitude, Floats sign) noexcept
{
    return (Floats) (((Ints) magnitude & INT32_MAX) | ((Ints) sign & INT32_MIN));
}

constexpr std::int64_t signBit = INT64_MIN;
inline Doubles magnitudeOf (Doubles v) noexcept { return (Doubles) ((Longs) v & ~signBit); }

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
#endif
} // namespace
