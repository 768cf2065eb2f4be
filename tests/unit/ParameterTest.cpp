/*
 * Checks the processor's three parameters as a host meets them: order, ranges, defaults, snapping,
 * value texts and change notifications. All tests but the last share a fixture that builds a fresh
 * processor, so each of them starts from the default values. Changes go in as plain or normalised
 * values and are read back from the parameter object, from the tree's raw value or from the list
 * of recorded notifications. The last test builds its own processors in a loop, because it is
 * about their destruction.
 */
#include "QuillmereIdentity.h"
#include "processor/PluginProcessor.h"
#include "tests/support/PlainValue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

/** Records every change notification the processor receives. */
class ListeningProcessor : public Processor
{
public:
    // Kept in order of arrival and not cleared by the tests, so a count covers the object's whole
    // life.
    std::vector<std::pair<juce::String, float>> changes;

private:
    // Does not pass the call on to the base class, so a change is recorded here and the base's own
    // handling is not run.
    void parameterChanged (const juce::String& id, float newValue) override { changes.emplace_back (id, newValue); }
};

class ParameterTest : public ::testing::Test
{
protected:
    // Dereferences without a check: the identifier has to be one the processor registered, as JUCE
    // returns null for others.
    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.parameters.getParameter (id); }
    float plain (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }
    void setPlain (const juce::String& id, float value) { setPlainValue (processor.parameters, id, value); }

    // Declared before the processor so that JUCE is initialised first and shut down last; members
    // are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI juce;
    ListeningProcessor processor;
};

TEST_F (ParameterTest, ThreeFloatParametersInHostOrder)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float min, max, def, defNormalised;
    };
    // Row i must describe the parameter at host index i. The normalised default is the position
    // within the range: output's 0 in -36 to 0 is (0 + 36) / 36 = 1, while input's 0 is at the
    // bottom and gives 0.
    const Expected expected[]{
        { "input", "Input", 0.0f, 30.0f, 0.0f, 0.0f },
        { "compMix", "Mix", 0.0f, 1.0f, 1.0f, 1.0f },
        { "output", "Output", -36.0f, 0.0f, 0.0f, 1.0f },
    };

    const auto& all = processor.getParameters();
    ASSERT_EQ (all.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& e = expected[i];
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (all[i]);
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->range.start, e.min);
        EXPECT_EQ (p->range.end, e.max);
        EXPECT_FLOAT_EQ (p->range.interval, 0.01f);
        EXPECT_EQ (p->range.skew, 1.0f);
        EXPECT_FALSE (p->range.symmetricSkew);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getVersionHint(), 0);
        EXPECT_EQ (p->get(), e.def);
        // AudioParameterFloat makes these two getters private, but they are public in the base
        // class, so the normalised values are read through a base reference.
        const juce::AudioProcessorParameter& asHostSeesIt = *p;
        EXPECT_EQ (asHostSeesIt.getValue(), e.defNormalised);
        EXPECT_EQ (asHostSeesIt.getDefaultValue(), e.defNormalised);
    }
}

/** The table the layout, the editor and the render tool read gives what the processor builds:
    each step is JUCE's own for the constructor the layout uses, and each host ID is the hash
    JUCE's VST 3 wrapper makes of the identifier. */
TEST_F (ParameterTest, TheParameterTableDescribesTheBuiltParameters)
{
    const auto& built = processor.getParameters();
    // Must stop the test on a mismatch, because the loop below uses the built count to index the
    // table.
    ASSERT_EQ (built.size(), static_cast<int> (std::size (quillmere::parameters::all)));

    for (int i = 0; i < built.size(); ++i)
    {
        const auto& row = quillmere::parameters::all[i];
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (built[i]);
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->range.start, row.minimum);
        EXPECT_EQ (p->range.end, row.maximum);
        EXPECT_EQ (p->range.interval, row.step) << row.id;
        EXPECT_EQ (p->get(), row.defaultValue);
        // The hash is a signed int; the mask clears its top bit, so a hash of -1 (0xffffffff)
        // would become 0x7fffffff.
        EXPECT_EQ (static_cast<unsigned> (juce::String (row.id).hashCode()) & 0x7fffffffu, row.hostId) << row.id;
    }
}

TEST_F (ParameterTest, NormalisedMidpointIsTheMiddleOfEachRange)
{
    // Holds because the skew is 1, which makes the mapping linear: -36 + 0.5 * 36 = -18.
    EXPECT_FLOAT_EQ (param ("input").convertFrom0to1 (0.5f), 15.0f);
    EXPECT_FLOAT_EQ (param ("compMix").convertFrom0to1 (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (param ("output").convertFrom0to1 (0.5f), -18.0f);
}

TEST_F (ParameterTest, ValuesSnapToTheGridAndTheRange)
{
    struct Case
    {
        const char* id;
        float set, expected;
    };
    // Values snap to the nearest multiple of 0.01 counted from the range's start, and a half goes
    // up: 12.344 is 1234.4 steps and becomes 12.34, while 0.005 is half a step and becomes 0.01.
    // Values outside the range end at its nearer limit.
    const Case cases[]{
        { "input", 31.0f, 30.0f },   { "output", -40.0f, -36.0f }, { "input", 12.344f, 12.34f },
        { "compMix", 0.004f, 0.0f }, { "compMix", 0.005f, 0.01f }, { "output", -6.0f, -6.0f },
        { "input", -5.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = dynamic_cast<juce::AudioParameterFloat&> (param (c.id));
        // Assignment converts to the normalised value and back, so the result is compared with a
        // small tolerance. The cases share one processor, and each set starts from what the
        // previous one left.
        p = c.set;
        EXPECT_NEAR (p.get(), c.expected, 1.0e-5f) << c.id << " set to " << c.set;
        EXPECT_NEAR (plain (c.id), c.expected, 1.0e-5f);
    }
}

TEST_F (ParameterTest, ValueTextsHaveTwoDecimalsAndNoUnit)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[]{ { "input", 12.5f, "12.50" }, { "output", -36.0f, "-36.00" }, { "compMix", 0.5f, "0.50" } };

    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // Both text functions work on normalised values, hence the conversions around them. 1024
        // is the longest text allowed, far above what these values need.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 1024), c.text);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValueForText (c.text)), c.value);
    }
}

TEST_F (ParameterTest, EachChangeNotifiesTheProcessorOnce)
{
    // The first three values all differ from the defaults 0, 1 and 0; setting a default would be
    // no change and would break the count.
    setPlain ("input", 12.5f);
    setPlain ("compMix", 0.25f);
    setPlain ("output", -6.0f);
    setPlain ("output", -6.0f); // the same value again is no change

    ASSERT_EQ (processor.changes.size(), 3u);
    EXPECT_EQ (processor.changes[0].first, "input");
    EXPECT_FLOAT_EQ (processor.changes[0].second, 12.5f);
    EXPECT_EQ (processor.changes[1].first, "compMix");
    EXPECT_FLOAT_EQ (processor.changes[1].second, 0.25f);
    EXPECT_EQ (processor.changes[2].first, "output");
    EXPECT_FLOAT_EQ (processor.changes[2].second, -6.0f);
}

TEST (ParameterLifetime, ListenersLeaveWithTheProcessor)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // After the processor is gone its parameters are too; a new processor starts fresh and a
    // change reaches it exactly once, so no registration was duplicated or left behind.
    for (int round = 0; round < 3; ++round)
    {
        ListeningProcessor processor;
        auto* p = processor.parameters.getParameter ("compMix");
        // compMix starts at 1 in every round, so 0 is a real change each time.
        p->setValueNotifyingHost (0.0f);
        EXPECT_EQ (processor.changes.size(), 1u);
    }
}
} // namespace
