// The chain over a run of samples on QUILLMERE_LANE_WIDTH lanes, for one instruction set: the
// run's orchestration, on the vector operations of dsp/LaneVectors.h and the fast maths of
// dsp/LaneMaths.h. Included once by each of dsp/ChainLanes*.cpp, which name the width and the set
// (QUILLMERE_LANE_SET, the namespace of the entry point) and are compiled for that set. Everything
// but the entry point has internal linkage, so no code compiled here can stand in for code of
// another set.
//
// Every float step of the chain is a float operation and every double step a double operation, in
// the chain's order, rounded where the chain rounds (-ffp-contract=off keeps each rounding). The
// departures from the per-sample chain are the fast maths: tanh, sinh and sin in float lanes
// within a few float ulps, and while a control glides 10^x in double rounded to float instead of
// the platform's powf; the rest of the chain keeps their differences below 2e-6 of the output.
// Samples whose pre-gained level d lies beyond +-4, or is infinite or NaN, are left to the
// per-sample chain: there the lower half of the shaper can come close to zero, where the clip's
// gain would turn a one-ulp difference into more than the chain's tolerance.

#include "dsp/ChainLanes.h"
#include "dsp/LaneMaths.h"

#include <cstddef>
#include <cstdint>

#if !defined(QUILLMERE_LANE_SET)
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
namespace chain = quillmere::saturation;
using quillmere::lanes::RunControls;
using quillmere::lanes::SampleChain;

/** True in the lanes whose pre-gained level the lanes take: |d| <= 4 (so neither infinite nor NaN). */
inline Ints inShaperRange (Floats d) noexcept { return magnitudeOf (d) <= 4.0f; }

constexpr int capacity = quillmere::lanes::maxRun + width;

/** The longest stretch a run works on at once, and the room its lists take: a settled run goes
    in stretches of maxRun samples, a gliding one in stretches of maxRampedRun (the stage hands
    over no more), whose smaller lists keep the short blocks' footprint small. */
template <bool allHeld>
constexpr int stretchLength = allHeld ? quillmere::lanes::maxRun : quillmere::lanes::maxRampedRun;
template <bool allHeld>
constexpr int stretchCapacity = stretchLength<allHeld> + width;

constexpr int roundUp (int n) noexcept { return (n + width - 1) / width * width; }

//==============================================================================
/** tanh(d) over a list whose length is a multiple of the width; out may be d. */
void shapeAbove (const float* d, float* out, int count) noexcept
{
    alignas (64) float exponential[capacity];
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
    alignas (64) float outer[capacity], sine[capacity];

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

#if QUILLMERE_LANE_WIDTH >= 8
/** Both signs in the list, whose length is a multiple of the width: the values are sorted by
    sign a group of lanes at a time, each half runs over its own values only, and the results
    are put back in their places. */
void shapeBySign (const float* d, float* shaped, int count) noexcept
{
    alignas (64) float above[capacity + width], below[capacity + width];
    unsigned masks[capacity / width];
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
    alignas (64) float above[capacity], below[capacity];
    int aboveAt[capacity], belowAt[capacity];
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

    alignas (64) float above[capacity], below[capacity];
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
template <int runCapacity>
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
    alignas (64) float copy[static_cast<std::size_t> (runCapacity)];
    float* const x;
};

/** The gains of a run, as lanes at group k, for a run whose controls are all held: the float
    gains splatted once, the double ones read where the controls hold them (a product of a double
    lane with a double in memory broadcasts it straight from there). */
template <bool allHeld>
struct RunGains
{
    RunGains (const RunControls& c, int) noexcept :
        held (c.held), preGain (splat (c.held.preGain)), postGain (splat (c.held.postGain)),
        wetWeight (splat (c.held.mix))
    {
    }

    Floats preGainAt (int) const noexcept { return preGain; }
    Floats postGainAt (int) const noexcept { return postGain; }
    Floats wetWeightAt (int) const noexcept { return wetWeight; }
    double dryWeightAt (int) const noexcept { return held.dryWeight; }
    double outputGainAt (int) const noexcept { return held.outputGain; }

    const chain::SettledGains& held;
    const Floats preGain, postGain, wetWeight;
};

/** The gains of a run in which a control glides: a list of each, one value per sample. A gliding
    control's gains are worked out from its smoother's values, each conversion in a pass of its
    own (fewer values live at once); a held one's list repeats its held gain, whose float widens
    to exactly the held double. So the passes over the run read lists only and never branch. */
template <>
struct RunGains<false>
{
    RunGains (const RunControls& c, int padded) noexcept
    {
        if (c.driveHeld)
        {
            fill (preGains, c.held.preGain, padded);
            fill (postGains, c.held.postGain, padded);
        }
        else
        {
            for (int k = 0; k < padded; k += width)
                store (preGains + k, decibelsToGain (chain::preGainLevel (load (c.driveFirst + k))));
            for (int k = 0; k < padded; k += width)
                store (postGains + k, decibelsToGain (load (c.driveSecond + k)));
        }

        if (c.levelHeld)
            fill (outputGains, static_cast<float> (c.held.outputGain), padded);
        else
            for (int k = 0; k < padded; k += width)
                store (outputGains + k, decibelsToGain (load (c.level + k)));

        if (c.mixHeld)
        {
            fill (heldMix, c.held.mix, padded);
            wetWeights = dryFrom = heldMix;
        }
        else
        {
            wetWeights = c.mixSecond;
            dryFrom = c.mixFirst;
        }
    }

    static void fill (float* list, float value, int padded) noexcept
    {
        const auto v = splat (value);
        for (int k = 0; k < padded; k += width)
            store (list + k, v);
    }

    Floats preGainAt (int k) const noexcept { return load (preGains + k); }
    Floats postGainAt (int k) const noexcept { return load (postGains + k); }
    Floats wetWeightAt (int k) const noexcept { return load (wetWeights + k); }
    Doubles dryWeightAt (int k) const noexcept { return 1.0 - widen (load (dryFrom + k)); }
    Doubles outputGainAt (int k) const noexcept { return widen (load (outputGains + k)); }

    static constexpr int size = stretchCapacity<false>;
    alignas (64) float preGains[size], postGains[size], outputGains[size], heldMix[size];
    const float* wetWeights;
    const float* dryFrom; // the dry weight is 1 minus this, in double
};

/** The chain over at most stretchLength<allHeld> samples in place. */
template <bool allHeld>
void run (const RunControls& controls, float* samples, int count, SampleChain plain) noexcept
{
    constexpr auto runCapacity = stretchCapacity<allHeld>;
    RunInput<runCapacity> input (samples, count);
    const auto* x = input.x;
    const auto padded = input.padded;
    alignas (64) float d[runCapacity];
    alignas (64) std::int32_t outside[runCapacity];

    const RunGains<allHeld> gains (controls, padded);
    unsigned char groups[runCapacity / width];
    const auto levels = preGain (x, d, outside, groups, padded, [&] (int k) { return gains.preGainAt (k); });
    shape (d, d, groups, padded, levels);

    for (int k = 0; k < padded; k += width)
        store (d + k, chain::clipOf<LaneMaths> (gains.postGainAt (k), load (d + k)));

    // The last pass: each group's lane results replace its inputs x, and the lanes the lanes do
    // not take get the per-sample chain's result, worked out first, while x still holds them.
    const auto result = [&] (int k)
    {
        return chain::mixAndLevel<LaneMaths> (load (x + k), load (d + k), gains.wetWeightAt (k), gains.dryWeightAt (k),
                                              gains.outputGainAt (k));
    };

    if (levels.allInRange)
    {
        for (int k = 0; k < padded; k += width)
            store (input.x + k, result (k));
    }
    else
    {
        alignas (64) float fallback[runCapacity];
        for (int i = 0; i < count; ++i)
            if (outside[i] != 0)
                fallback[i] = plain (controls, i, x[i]);

        for (int k = 0; k < padded; k += width)
        {
            const auto lanesResult = result (k);
            store (input.x + k, loadMask (outside + k) != 0 ? load (fallback + k) : lanesResult);
        }
    }

    input.finish (samples, count);
}

/** The same controls from sample `from` of the run on. */
RunControls from (const RunControls& c, int from) noexcept
{
    auto moved = c;
    if (!c.driveHeld)
    {
        moved.driveFirst += from;
        moved.driveSecond += from;
    }
    if (!c.mixHeld)
    {
        moved.mixFirst += from;
        moved.mixSecond += from;
    }
    if (!c.levelHeld)
        moved.level += from;
    return moved;
}
} // namespace

#if defined(__GNUC__) && !defined(__clang__)
    #pragma GCC diagnostic pop
#endif

namespace quillmere::lanes::QUILLMERE_LANE_SET
{
void processRun (const RunControls& controls, float* samples, int numSamples, SampleChain plain) noexcept
{
    if (controls.allHeld())
    {
        constexpr auto stretch = stretchLength<true>;
        for (int start = 0; start < numSamples; start += stretch)
            run<true> (controls, samples + start, numSamples - start < stretch ? numSamples - start : stretch, plain);
        return;
    }

    constexpr auto stretch = stretchLength<false>;
    for (int start = 0; start < numSamples; start += stretch)
        run<false> (start == 0 ? controls : from (controls, start), samples + start,
                    numSamples - start < stretch ? numSamples - start : stretch, plain);
}
} // namespace quillmere::lanes::QUILLMERE_LANE_SET
