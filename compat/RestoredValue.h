#pragma once

#include "compat/JuceVersion.h"

#include "compat/ApproximatelyEqual.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace quillmere::compat
{
/** True when a value restored from a saved state has to be replaced by the parameter's current
    value before the tree goes to AudioProcessorValueTreeState::replaceState.

    From JUCE 7.0.7 on, the parameter tree compares a restored value with the current one using
    approximatelyEqual: a value an ulp or so away changes nothing and is not announced to the
    host. JUCE 7.0.5 compares exactly and sets (and announces) such a value again. Handing it the
    current value itself gives the later behaviour; from 7.0.7 on this steps aside.
*/
inline bool restoreKeepsCurrentValue (float restored, float current) noexcept
{
#if !QUILLMERE_JUCE_COMPARES_WITH_TOLERANCE
    return !std::equal_to<float>() (restored, current) && approximatelyEqual (restored, current);
#else
    juce::ignoreUnused (restored, current);
    return false;
#endif
}
} // namespace quillmere::compat
