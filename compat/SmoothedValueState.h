#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <type_traits>

namespace quillmere::compat
{
/** A juce::LinearSmoothedValue<float> whose state a subclass can read and write: the value it
    stands at, its target and the steps left of its ramp. JUCE keeps these in the protected
    members currentValue, target and countdown of juce::SmoothedValueBase (7.0.5 and 7.0.9 alike,
    as a float, a float and an int, beside the step and the ramp length). This is the only place
    that names them.

    stateIsKnown says whether this JUCE holds the smoother's state as described; a subclass must
    take no shortcut through the accessors where it does not (tests/unit/RunSmoothedValueTest.cpp
    fails on such a JUCE). A JUCE without members of these names does not build this file.
*/
class SmoothedValueState : public juce::LinearSmoothedValue<float>
{
public:
    using Base = juce::LinearSmoothedValue<float>;
    using Base::Base;

    static constexpr bool stateIsKnown =
        std::is_same_v<
            decltype (currentValue),
            float> && std::is_same_v<decltype (target), float> && std::is_same_v<decltype (countdown), int> && sizeof (Base) == 3 * sizeof (float) + 2 * sizeof (int);

protected:
    float getCurrent() const noexcept { return currentValue; }
    void setCurrent (float v) noexcept { currentValue = v; }
    float getTarget() const noexcept { return target; }

    /** The steps left of the ramp: 0 once the target is reached. */
    int getCountdown() const noexcept { return countdown; }
    void setCountdown (int steps) noexcept { countdown = steps; }
};
} // namespace quillmere::compat
