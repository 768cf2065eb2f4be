#pragma once

#include "compat/JuceVersion.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::compat
{
/** Float comparison with the rule of JUCE 7.0.7 and later: equal when the difference is within
    the smallest normal value, or within one epsilon relative to the larger magnitude; values
    that are not finite compare exactly (so infinity equals infinity, and NaN equals nothing).

    JUCE 7.0.5 has an older approximatelyEqual without the relative test for negative values;
    from 7.0.7 on this forwards to JUCE's own function.
*/
template <typename FloatType>
bool approximatelyEqual (FloatType a, FloatType b) noexcept
{
#if QUILLMERE_JUCE_COMPARES_WITH_TOLERANCE
    return juce::approximatelyEqual (a, b);
#else
    if (!(std::isfinite (a) && std::isfinite (b)))
        return std::equal_to<FloatType>() (a, b);

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<FloatType>::min()
           || diff <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (a), std::abs (b));
#endif
}
} // namespace quillmere::compat
