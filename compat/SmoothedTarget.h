#pragma once

#include "compat/JuceVersion.h"

#include "compat/ApproximatelyEqual.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quillmere::compat
{
/** Sets a smoother's target the way JUCE 7.0.7 and later do: a value approximately equal to
    the present target (a change of an ulp or so) leaves the smoother alone instead of
    restarting its ramp. JUCE 7.0.5 compares with an exact ==; later versions already do this.
*/
template <typename SmoothedValueType, typename FloatType>
void setTargetValue (SmoothedValueType& smoother, FloatType newValue) noexcept
{
#if !QUILLMERE_JUCE_COMPARES_WITH_TOLERANCE
    if (approximatelyEqual (newValue, smoother.getTargetValue()))
        return;
#endif

    smoother.setTargetValue (newValue);
}
} // namespace quillmere::compat
