// Feeds arbitrary bytes to the processor's setStateInformation, as a host would hand over a
// damaged, foreign or hostile project, and checks after every input that:
// - no parameter holds a non-finite or out-of-range value;
// - the XML parser never builds more nesting, elements or attributes than the screen allows;
// - a block the state reader refuses leaves the saved state exactly as it was;
// - restoring the processor's own block changes nothing and saves the same bytes again.
// Crashes, hangs (-timeout) and memory blow-ups (-rss_limit_mb) are libFuzzer's to report.

#include "processor/PluginProcessor.h"
#include "processor/SavedState.h"
#include "processor/XmlScreen.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
};

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

/** The parser must never build more than the screen counted: a mismatch between the two is
    how a hostile block could reach the parser's unbounded recursion. */
void checkWithinLimits (const juce::XmlElement& root)
{
    const XmlScreen::Limits limits;
    std::vector<std::pair<const juce::XmlElement*, int>> pending{ { &root, 1 } };
    int elements = 0, attributes = 0;

    while (!pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();

        if (element->isTextElement())
            continue;

        attributes += element->getNumAttributes();
        if (depth > limits.maxDepth || ++elements > limits.maxElements || attributes > limits.maxAttributes)
            fail ("the parser built more than the screen allowed");

        for (auto* child : element->getChildIterator())
            pending.emplace_back (child, depth + 1);
    }
}

juce::MemoryBlock save (Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    auto& processor = fixture.processor;

    if (size > 0x7fffffff)
        return 0;

    const auto sizeInBytes = static_cast<int> (size);
    const auto before = save (processor);
    const auto xml = SavedState::readXml (data, sizeInBytes);
    const auto readable = xml != nullptr;

    if (readable)
        checkWithinLimits (*xml);

    processor.setStateInformation (data, sizeInBytes);

    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        if (!std::isfinite (value) || value < 0.0f || value > 1.0f)
            fail ("a parameter holds a value outside its range");
    }

    const auto saved = save (processor);

    if (!readable && saved != before)
        fail ("a refused block changed the state");

    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    if (save (processor) != saved)
        fail ("restoring the processor's own block changed what it saves");

    return 0;
}
