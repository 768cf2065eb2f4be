#include "processor/SavedState.h"

#include "compat/RestoredValue.h"
#include "processor/XmlScreen.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

namespace SavedState
{
namespace
{
constexpr juce::uint32 magic = 0x21324356; // "VC2!" read little-endian
constexpr size_t headerSize = 8;

constexpr const char* parametersType = "PARAMETERS";
constexpr const char* parameterTag = "PARAM";
constexpr const char* idKeyName = "id";
constexpr const char* valueKeyName = "value";

/** Names a restored block may bring besides the plug-in's own: a few survive a restore (and are
    written out again), as a project from a later version may carry them; more are left out. */
constexpr size_t maxUnknownNames = 8;

const juce::Identifier idKey{ idKeyName };
const juce::Identifier valueKey{ valueKeyName };
const juce::Identifier parameterType{ parameterTag };

bool fitsAFloat (double value) noexcept
{
    return std::isfinite (value) && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
}

/** True when the text holds an exponent of ten or more digits: JUCE's number reader overflows
    an int on it (and such a number is zero or infinite anyway). */
bool hasOverlongExponent (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        if (*p != 'e' && *p != 'E')
            continue;

        auto digits = p + 1;
        if (*digits == '+' || *digits == '-')
            ++digits;
        while (*digits == '0')
            ++digits;

        int count = 0;
        for (; digits.isDigit(); ++digits)
            if (++count >= 10)
                return true;
    }

    return false;
}

/** The number a restored value reads as; nothing when no float can hold it (nan, inf, 1e999,
    1e300) or JUCE cannot read it safely. Such a value counts as absent, so the parameter takes
    its default instead of a value that would poison the sound. */
std::optional<double> readValue (const juce::var& value)
{
    if (value.isString() && hasOverlongExponent (value.toString()))
        return {};

    const auto number = static_cast<double> (value);

    if (!fitsAFloat (number))
        return {};

    return number;
}

/** XML allows an attribute name once per element, but JUCE's parser keeps every copy. The tree
    reads the first, while writing it out lets the last win, so a save would not restore what
    was saved. Keeps the first of each name, everywhere in the tree. */
void dropRepeatedProperties (juce::ValueTree& node)
{
    std::unordered_set<const void*> seen;
    auto repeated = false;

    for (int i = 0; i < node.getNumProperties(); ++i)
        repeated = !seen.insert (node.getPropertyName (i).getCharPointer().getAddress()).second || repeated;

    if (repeated)
    {
        juce::NamedValueSet firstOfEach;
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i);
            if (!firstOfEach.contains (name))
                firstOfEach.set (name, node.getProperty (name));
        }

        node.removeAllProperties (nullptr);
        for (const auto& property : firstOfEach)
            node.setProperty (property.name, property.value, nullptr);
    }

    for (auto child : node)
        dropRepeatedProperties (child);
}

/** Makes replaceState do what a restore must: a parameter that no child names keeps its
    current value (the tree gets a child for it, last, in identifier order, as the parameter
    tree itself would add it), a value that no float can hold counts as absent (the parameter
    takes its default, and the tree says so, so that every save carries the value), the child
    a parameter is bound to is a PARAM element and states the value the parameter takes, and a
    value that is approximately the current one leaves the parameter alone. */
void prepareTree (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& tree)
{
    juce::StringArray unnamed;
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            unnamed.add (ranged->paramID);
    unnamed.sort (false);

    // When several children name one parameter the last one wins; only its value is compared
    // with the current one, so that the others' text is written back as it came.
    std::map<juce::String, int> lastNaming;
    for (int i = 0; i < tree.getNumChildren(); ++i)
        lastNaming[tree.getChild (i).getProperty (idKey).toString()] = i;

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto child = tree.getChild (i);
        const auto id = child.getProperty (idKey).toString();
        auto* current = parameters.getRawParameterValue (id);

        if (current == nullptr)
            continue;

        unnamed.removeString (id);

        if (lastNaming[id] != i)
        {
            if (child.hasProperty (valueKey) && !readValue (child.getProperty (valueKey)).has_value())
                child.removeProperty (valueKey, nullptr);
            continue;
        }

        // The child the parameter takes its value from, and whose value every later save
        // writes: a PARAM element, whatever its element was named, and with a value always, so
        // that no save leaves the setting out.
        if (!child.hasType (parameterType))
        {
            juce::ValueTree named (parameterType);
            named.copyPropertiesFrom (child, nullptr);
            tree.removeChild (i, nullptr);
            tree.addChild (named, i, nullptr);
            child = named;
        }

        const auto restored =
            child.hasProperty (valueKey) ? readValue (child.getProperty (valueKey)) : std::optional<double>();
        const auto now = current->load();
        const auto* parameter = parameters.getParameter (id);

        if (!restored.has_value())
        {
            // Absent or unusable: the parameter takes its default, written out.
            child.setProperty (
                valueKey, static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue())), nullptr);
            continue;
        }

        // The value the parameter takes: within its range, as its normalised form gives it
        // back. The tree states that value, so that a save says the same whether it is made
        // before or after the parameter tree writes the values it holds back into the tree.
        const auto taken = parameter->convertFrom0to1 (parameter->convertTo0to1 (static_cast<float> (*restored)));

        if (quillmere::compat::restoreKeepsCurrentValue (taken, now))
            child.setProperty (valueKey, static_cast<double> (now), nullptr);
        else if (static_cast<double> (taken) != *restored)
            child.setProperty (valueKey, static_cast<double> (taken), nullptr);
    }

    for (const auto& id : unnamed)
    {
        juce::ValueTree child (parameterType);
        child.setProperty (idKey, id, nullptr);
        child.setProperty (valueKey, static_cast<double> (parameters.getRawParameterValue (id)->load()), nullptr);
        tree.appendChild (child, nullptr);
    }
}
} // namespace

void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData, WrittenBlock& last)
{
    last.write (parameters.copyState(), destData);
}

void WrittenBlock::write (const juce::ValueTree& tree, juce::MemoryBlock& destData)
{
    // The tree's binary form holds every type, name and value exactly, so two trees with the
    // same binary form give the same XML.
    juce::MemoryOutputStream binary;
    tree.writeToStream (binary);

    const juce::ScopedLock scope (lock);

    if (treeBytes.getSize() == 0 || treeBytes != binary.getMemoryBlock())
    {
        blockBytes.reset();
        if (const auto xml = tree.createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, blockBytes);
        treeBytes = binary.getMemoryBlock();
    }

    destData = blockBytes;
}

std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= static_cast<int> (headerSize))
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (declaredLength <= 0)
        return {};

    const auto* text = bytes + headerSize;
    auto textLength = static_cast<size_t> (juce::jmin (declaredLength, sizeInBytes - static_cast<int> (headerSize)));

    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, textLength)))
        textLength = static_cast<size_t> (zero - text);

    if (!XmlScreen::passes (text, textLength))
        return {};

    // The parser pools every name it reads in JUCE's string pool, which lets go of unused ones
    // only now and then: it reads only those the state can hold.
    const auto held = XmlScreen::restrictNames (
        text, textLength, { parametersType, { parameterTag, idKeyName, valueKeyName }, maxUnknownNames });
    if (held.empty())
        return {};

    return juce::parseXML (juce::String::fromUTF8 (held.data(), static_cast<int> (held.size())));
}

namespace
{
bool restoreTree (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    const auto xml = readXml (data, sizeInBytes);

    // The root's tag is compared without regard to case: a project whose state has a lower-case
    // root ("parameters") restores like one with the tree's own type.
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (!tree.isValid())
        return false;

    dropRepeatedProperties (tree);
    prepareTree (parameters, tree);
    parameters.replaceState (tree);
    return true;
}
} // namespace

bool restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    const auto restored = restoreTree (parameters, data, sizeInBytes);

    // JUCE cleans its string pool at most every 30 s: the names a block brought that no state
    // holds any more, those of the state this one replaced among them, go now, so that restores
    // of ever new names do not pile up.
    juce::StringPool::getGlobalPool().garbageCollect();
    return restored;
}
} // namespace SavedState
