#pragma once

#include "compat/SmoothedValueState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quillmere
{
/** A juce::LinearSmoothedValue<float> that also hands out a whole run of its values at once:
    the values numValues calls of getNextValue() would return, bit for bit, leaving the smoother
    in exactly the state those calls leave (current value, target, countdown, isSmoothing()).

    The calls form a chain of float additions, value = value + step, one after the other. Within
    one binade [2^e, 2^(e+1)) of either sign every float is a multiple of the binade's ulp u, so
    while both the value and the exact sum stay inside the binade, each addition adds the same
    amount q: the step rounded to a multiple of u (unless the step lies exactly half-way between
    two multiples, a tie, whose rounding depends on the value's last bit). The j-th value is then
    v0 + j * q, and j * q and the sum are exact in float, so the values are worked out side by
    side instead of one after the other. Where that does not hold (at or across a power of two
    or zero, ties, zero, subnormal or tiny values, infinities, NaN) the run takes JUCE's own
    steps.

    Relies on JUCE's linear stepping (compat/SmoothedValueState.h gives the state it reads and
    writes): while the countdown stays above zero after its decrement, getNextValue() adds the same
    step to the current value; the call that brings it to zero sets the current value to the
    target; with the countdown at zero it returns the target and changes nothing. The step itself
    is never read: the amount added is measured by taking JUCE's step on copies of this smoother.
    On a JUCE whose smoother holds other state the runs take the plain steps.
*/
class RunSmoothedValue : public compat::SmoothedValueState
{
public:
    using SmoothedValueState::SmoothedValueState;

    /** True where the runs are worked out side by side; false on a JUCE whose smoother holds
        other state, or where float expressions are not evaluated in float. */
    static constexpr bool takesRunsSideBySide = stateIsKnown && FLT_EVAL_METHOD == 0;

    /** values[k] = the (k + 1)-th of numValues calls of getNextValue(), and the smoother
        advanced by those calls. */
    void fillNextValues (float* values, int numValues) noexcept
    {
        Single sink{ values };
        advance (numValues, sink);
    }

    /** first[k] and second[k] = the (2k + 1)-th and (2k + 2)-th of 2 * numPairs calls of
        getNextValue(), and the smoother advanced by those calls. */
    void fillNextValuePairs (float* first, float* second, int numPairs) noexcept
    {
        Pairs sink{ first, second };
        advance (2 * numPairs, sink);
    }

private:
    /** Where every value goes: advance a (from 0) of a run. */
    struct Single
    {
        float* values;

        void put (int a, float v) noexcept { values[a] = v; }

        void fill (int from, int count, float v) noexcept { std::fill (values + from, values + from + count, v); }

        /** Advances from .. from + count - 1 give v0 + 1 * q .. v0 + count * q. */
        void line (int from, int count, float v0, float q) noexcept
        {
            auto* out = values + from;
            for (int j = 0; j < count; ++j)
                out[j] = v0 + static_cast<float> (j + 1) * q;
        }
    };

    /** Even advances go to first, odd ones to second, both at half the advance. */
    struct Pairs
    {
        float* first;
        float* second;

        void put (int a, float v) noexcept
        {
            if ((a & 1) == 0)
                first[a / 2] = v;
            else
                second[a / 2] = v;
        }

        void fill (int from, int count, float v) noexcept
        {
            // A run of pairs always ends after an odd advance, so once from is even the rest is
            // whole pairs.
            if (count > 0 && (from & 1) != 0)
            {
                put (from, v);
                ++from;
                --count;
            }

            const auto pairs = count >> 1;
            std::fill (first + (from >> 1), first + (from >> 1) + pairs, v);
            std::fill (second + (from >> 1), second + (from >> 1) + pairs, v);
        }

        void line (int from, int count, float v0, float q) noexcept
        {
            // Advance from + i gives v0 + (i + 1) * q; the even ones and the odd ones each make
            // a list of their own with every second multiple of q.
            const auto evenOffset = (from & 1) == 0 ? 0 : 1; // i of the first even advance
            lineOf (first + ((from + evenOffset) >> 1), (count - evenOffset + 1) >> 1, v0, q, evenOffset + 1);
            const auto oddOffset = 1 - evenOffset;
            lineOf (second + ((from + oddOffset) >> 1), (count - oddOffset + 1) >> 1, v0, q, oddOffset + 1);
        }

        static void lineOf (float* out, int count, float v0, float q, int multiple) noexcept
        {
            for (int p = 0; p < count; ++p)
                out[p] = v0 + static_cast<float> (multiple + 2 * p) * q;
        }
    };

    template <typename Sink>
    void advance (int numValues, Sink& sink) noexcept
    {
        int done = 0;
        while (done < numValues)
        {
            if (getCountdown() <= 0)
            {
                // getNextValue() gives the target and changes nothing.
                sink.fill (done, numValues - done, getTarget());
                return;
            }

            // countdown - 1 additions come before the advance that lands on the target.
            const auto additions = std::min (numValues - done, getCountdown() - 1);
            float q = 0.0f;
            const auto span = additions > 0 ? exactSpan (additions, q) : 0;

            if (span > 0)
            {
                const auto v0 = getCurrent();
                sink.line (done, span, v0, q);
                setCurrent (v0 + static_cast<float> (span) * q);
                setCountdown (getCountdown() - span);
                done += span;
            }
            else
            {
                sink.put (done, getNextValue());
                ++done;
            }
        }
    }

    static float fromBits (std::uint32_t bits) noexcept
    {
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    static std::uint32_t toBits (float f) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits;
    }

    /** The value JUCE's next addition gives from the value v, the rest of the state as now. */
    float nextFrom (float v) const noexcept
    {
        auto probe = *this;
        probe.setCurrent (v);
        return probe.getNextValue();
    }

    /** How many of the next (at most `additions`, all of them additions, none landing on the
        target) values are the current value + j * q, j = 1, 2, ...; q is set when that is more than 0.
    */
    int exactSpan (int additions, float& q) const noexcept
    {
        if constexpr (!takesRunsSideBySide)
        {
            return 0;
        }
        else
        {
            const auto v0 = getCurrent();
            const auto magnitude = std::abs (v0);

            // Above 2^-100 the binade's ulp and every multiple of it used here are normal floats
            // (no flush to zero can touch them); below 2^126 its upper end is finite. NaN fails.
            if (!(magnitude >= 0x1.0p-100f && magnitude < 0x1.0p126f))
                return 0;

            const auto exponentBits = toBits (magnitude) & 0x7f800000u;
            const auto low = fromBits (exponentBits);               // 2^e
            const auto high = 2.0f * low;                           // 2^(e+1)
            const auto ulp = fromBits (exponentBits - (23u << 23)); // 2^(e-23)

            // If fl(v + step) lies strictly inside the binade (same sign), so does the exact sum
            // (rounding is monotonic and both ends are floats), and fl(v + step) is v plus the
            // step rounded to a multiple of the ulp.
            const auto inside = [&] (float w)
            { return std::signbit (w) == std::signbit (v0) && std::abs (w) > low && std::abs (w) < high; };

            const auto next = nextFrom (v0);
            if (!inside (next))
                return 0;

            // The same addition from a neighbour in the binade, whose last bit differs: a tie
            // rounds one of the two up and the other down, any other step moves both alike.
            const auto neighbour = std::copysign (magnitude > low ? magnitude - ulp : magnitude + ulp, v0);
            const auto neighbourNext = nextFrom (neighbour);
            if (!inside (neighbourNext))
                return 0;

            // Both differences are exact (each pair lies within a factor of two).
            const auto moved = next - v0;
            if (moved != neighbourNext - neighbour)
                return 0;

            q = moved;

            // In units of the ulp: the value a in [2^23, 2^24), the move k per addition (both
            // exact integers). v0 + j * q stays inside the binade while 2^23 < a + j * k < 2^24,
            // which holds for j = 1 and, the values lying on a line, for every j up to the last
            // that does; those values and the products j * q are multiples of the ulp below
            // 2^(e+1), exact in float.
            const auto a = static_cast<std::int32_t> (magnitude / ulp);
            const auto towardsMagnitude = std::signbit (q) == std::signbit (v0);
            const auto k = static_cast<std::int32_t> (std::abs (q) / ulp);

            if (k == 0)
                return additions;

            const auto room = towardsMagnitude ? (1 << 24) - a - 1 : a - (1 << 23) - 1;
            return std::min (additions, room / k);
        }
    }
};
} // namespace quillmere
