/*
 * Checks how the processor saves its parameters as a framed XML block and restores them, down to
 * the exact bytes. Most tests build a block from text with param(), stateBlock() and frame(),
 * restore it into a processor, then compare both the live parameter values and the bytes of a new
 * save. Both comparisons matter, because a restore can change the stored tree without moving a
 * parameter. Refused blocks must leave everything as it was, and accepted ones must survive
 * another save and restore. The last two tests restore while audio is set up to run, for the glide
 * to the new sound and for the locking between threads.
 */
#include "processor/PluginProcessor.h"
#include "processor/SavedState.h"

#include "StoredBlocks.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;
using Bytes = std::vector<unsigned char>;

// The space after the declaration is part of the saved text: the byte-for-byte comparisons and the
// 169-byte count depend on it.
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

/** A block as the plug-in frames it: magic, length, text, and (optionally) the zero byte. */
Bytes frame (const std::string& text, bool terminator = true, juce::int64 lengthField = -1)
{
    // An explicit lengthField lets a test state a length that disagrees with the text, such as 60
    // for a longer one.
    return testhost::blocks::processorBlock (text, terminator, lengthField);
}

Bytes stateBlock (const std::string& body) { return frame (declaration + body); }

std::string param (const std::string& id, const std::string& value)
{
    // The value goes in as it is, without escaping, so tests can pass character references such as
    // "&#49;&#53;" or text that is no number.
    return R"(<PARAM id=")" + id + R"(" value=")" + value + R"("/>)";
}

// nested ("N", 2) gives <N><N></N></N>. Inside a root element the total depth is one more than
// `depth`.
std::string nested (const std::string& tag, int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<" + tag + ">";
        close += "</" + tag + ">";
    }
    return open + close;
}

struct Values
{
    float input, mix, output;
    // Exact float comparison on purpose: a restore has to give back the same value, not one near
    // it.
    bool operator== (const Values& o) const { return input == o.input && mix == o.mix && output == o.output; }
};

std::ostream& operator<< (std::ostream& os, const Values& v)
{
    return os << "{ input " << v.input << ", mix " << v.mix << ", output " << v.output << " }";
}

class StateTest : public ::testing::Test
{
protected:
    Bytes save() { return save (processor); }

    static Bytes save (Processor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto* data = static_cast<const unsigned char*> (block.getData());
        return { data, data + block.getSize() };
    }

    static std::string savedText (Processor& p)
    {
        const auto bytes = save (p);
        // Strips the frame: 4 bytes of magic and 4 of length in front, one zero byte behind. The
        // block must hold at least those 9 bytes.
        return { bytes.begin() + 8, bytes.end() - 1 };
    }

    std::string savedText() { return savedText (processor); }

    void restore (const Bytes& bytes) { restore (processor, bytes); }

    static void restore (Processor& p, const Bytes& bytes)
    {
        p.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
    }

    void set (const juce::String& id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // The parameter takes a normalised value, so the plain one (dB, or 0 to 1 for the mix) is
        // converted first. Going through setValueNotifyingHost() makes it a change that listeners
        // hear of.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    Values values() const
    {
        // Reads the parameters' live values, not the tree that is saved, so a restore that reached
        // only one of the two shows up.
        return { processor.parameters.getRawParameterValue ("input")->load(),
                 processor.parameters.getRawParameterValue ("compMix")->load(),
                 processor.parameters.getRawParameterValue ("output")->load() };
    }

    /** Moves every parameter away from its default, so that a reset would show. */
    void setNonDefaultValues()
    {
        set ("input", 12.5f);
        set ("compMix", 0.5f);
        set ("output", -6.0f);
    }

    // Declared before the processor: members are built in this order and destroyed in reverse, so
    // JUCE is initialised before the processor exists and until after it is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
};

TEST_F (StateTest, NewProcessorSavesTheDesigned169ByteBlock)
{
    const std::string text =
        R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="compMix" value="1.0"/><PARAM id="input" value="0.0"/><PARAM id="output" value="0.0"/></PARAMETERS>)";
    // Guards the literal itself: 160 characters of text plus 8 bytes of header and the zero byte
    // make the 169.
    ASSERT_EQ (text.size(), 160u);
    EXPECT_EQ (save(), frame (text));
}

TEST_F (StateTest, WritesValuesAsDoublesWidenedFromTheFloat)
{
    setNonDefaultValues();
    EXPECT_EQ (savedText(), declaration + "<PARAMETERS>" + param ("compMix", "0.5") + param ("input", "12.5")
                                + param ("output", "-6.0") + "</PARAMETERS>");

    // 0.32 has no exact float. The nearest one, widened to double, prints as 0.3199999928474426,
    // and those digits are what the block must hold; 30 and -36 are exact and stay short.
    set ("compMix", 0.32f);
    set ("output", -36.0f);
    set ("input", 30.0f);
    EXPECT_EQ (savedText(), declaration + "<PARAMETERS>" + param ("compMix", "0.3199999928474426")
                                + param ("input", "30.0") + param ("output", "-36.0") + "</PARAMETERS>");
}

TEST_F (StateTest, SavingReplacesWhateverTheBlockHeld)
{
    juce::MemoryBlock block (4096);
    // Old content far longer than the state: a save that appended to it, or that did not shrink
    // the block, would leave 0xaa bytes behind.
    block.fillWith (0xaa);
    processor.getStateInformation (block);
    const auto* data = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (Bytes (data, data + block.getSize()), save());
}

TEST_F (StateTest, AnotherProcessorRestoresAllValuesAndSavesTheSameBytes)
{
    setNonDefaultValues();
    // A value with no exact float, so that equality below also proves that the decimal text loses
    // nothing on the way back.
    set ("compMix", 0.32f);
    const auto saved = save();

    Processor other;
    restore (other, saved);
    EXPECT_EQ (other.parameters.getRawParameterValue ("input")->load(), 12.5f);
    EXPECT_EQ (other.parameters.getRawParameterValue ("compMix")->load(), 0.32f);
    EXPECT_EQ (other.parameters.getRawParameterValue ("output")->load(), -6.0f);
    EXPECT_EQ (save (other), saved);
}

/** Counts the parameter changes announced to the host (the processor's listeners). */
struct HostAnnouncements : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // Only the index is kept: the tests ask which parameters were announced, not with what
        // value.
        indices.push_back (index);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<int> indices;
};

TEST_F (StateTest, RestoringTheOwnBlockChangesNothing)
{
    setNonDefaultValues();
    const auto saved = save();

    HostAnnouncements announcements;
    // Added after the values are set, so that only announcements made by the restore are counted.
    // It is removed again before the local listener goes out of scope.
    processor.addListener (&announcements);
    restore (saved);
    processor.removeListener (&announcements);

    EXPECT_TRUE (announcements.indices.empty());
    EXPECT_EQ (values(), (Values{ 12.5f, 0.5f, -6.0f }));
    EXPECT_EQ (save(), saved);
}

TEST_F (StateTest, ARestoredValueWithinAnUlpOfTheCurrentOneChangesNothing)
{
    set ("compMix", 0.32f);
    // The next float above 0.32f, about 3e-8 away. It is written with 17 decimals below so that
    // the text really names this neighbour and not 0.32f itself.
    const auto nearby = std::nextafter (0.32f, 1.0f);

    HostAnnouncements announcements;
    processor.addListener (&announcements);
    restore (stateBlock ("<PARAMETERS>"
                         + param ("compMix", juce::String (static_cast<double> (nearby), 17).toStdString())
                         + "</PARAMETERS>"));
    EXPECT_TRUE (announcements.indices.empty());
    // The old value exactly, not its neighbour.
    EXPECT_EQ (values().mix, 0.32f);

    restore (stateBlock ("<PARAMETERS>" + param ("compMix", "0.4") + "</PARAMETERS>"));
    processor.removeListener (&announcements);
    // Index 1 is compMix. A real change is announced exactly once, which shows that the listener
    // was working during the silent restore before it.
    EXPECT_EQ (announcements.indices, std::vector<int>{ 1 });
    EXPECT_FLOAT_EQ (values().mix, 0.4f);
}

TEST_F (StateTest, AcceptsTheVariantsProjectsContain)
{
    const auto body = "<PARAMETERS>" + param ("compMix", "0.25") + param ("input", "3.0") + param ("output", "-1.5")
                      + "</PARAMETERS>";
    const auto text = declaration + body;
    const Values expected{ 3.0f, 0.25f, -1.5f };

    struct Case
    {
        const char* what;
        Bytes block;
    };
    // The length field may be larger than the data, and the declaration and the zero byte may be
    // absent. In the last case the order of attributes, the kind of quotes, CDATA between elements
    // and text after the closing root make no difference either.
    const Case cases[]{
        { "as written", frame (text) },
        { "without the zero byte", frame (text, false) },
        { "length field beyond the data", frame (text, true, 100000) },
        { "length field just past the text", frame (text, false, static_cast<juce::int64> (text.size()) + 1) },
        { "no declaration", frame (body) },
        { "white space, comments and line breaks",
          frame (declaration + "\n<!-- saved -->\n<PARAMETERS>\r\n  " + param ("compMix", "0.25") + "\n\t"
                 + R"(<PARAM value='3' id='input' />)" + "<![CDATA[x]]>" + param ("output", "-1.5")
                 + "</PARAMETERS >\ntrailing junk") },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case: its defaults of 0, 1 and 0 differ from all three expected
        // values, so a block that was ignored cannot pass.
        Processor fresh;
        restore (fresh, c.block);
        const Values got{ fresh.parameters.getRawParameterValue ("input")->load(),
                          fresh.parameters.getRawParameterValue ("compMix")->load(),
                          fresh.parameters.getRawParameterValue ("output")->load() };
        EXPECT_EQ (got, expected) << c.what;
    }
}

TEST_F (StateTest, ALowerCaseRootIsAcceptedAndWrittenAgain)
{
    restore (stateBlock ("<parameters>" + param ("input", "4.0") + "</parameters>"));
    EXPECT_EQ (values().input, 4.0f);
    EXPECT_EQ (processor.parameters.state.getType().toString(), "parameters");
    // The block names only the input, which therefore stays first; the two missing parameters are
    // added behind it with their current values.
    EXPECT_EQ (savedText(), declaration + "<parameters>" + param ("input", "4.0") + param ("compMix", "1.0")
                                + param ("output", "0.0") + "</parameters>");
}

TEST_F (StateTest, KeepsTheRestoredOrderAndUnknownContent)
{
    setNonDefaultValues();
    const auto body = std::string (R"(<PARAMETERS version="3">)") + param ("output", "-3.0")
                      + R"(<PARAM id="input" value="6.0" colour="blue"><NOTE text="hi"><DEEPER/></NOTE></PARAM>)"
                      + R"(<PRESET name="Warm &amp; close"/>)" + "</PARAMETERS>";
    restore (stateBlock (body));

    EXPECT_EQ (values(), (Values{ 6.0f, 0.5f, -3.0f })) << "mix, which no child names, keeps its value";
    // 13 is the length of "</PARAMETERS>". The body is expected back unchanged up to that tag,
    // with the unknown attribute, the note and the preset still in it, and the missing compMix
    // added as the last child.
    EXPECT_EQ (savedText(),
               declaration + body.substr (0, body.size() - 13) + param ("compMix", "0.5") + "</PARAMETERS>");
}

TEST_F (StateTest, RestoresEachValueOntoTheParameterGrid)
{
    struct Case
    {
        std::string children;
        Values expected;
    };
    // Values past the range stop at its end (31 becomes 30) and the rest snap to hundredths
    // (12.344 becomes 12.34). A child without a value gives the default. Of two children with one
    // id the later wins, but of two value attributes in one element the first does. Ids are
    // case-sensitive, while the element's own name does not matter.
    const Case cases[]{
        { param ("input", "31"), { 30.0f, 0.5f, -6.0f } },
        { param ("output", "-40"), { 12.5f, 0.5f, -36.0f } },
        { param ("input", "12.344"), { 12.34f, 0.5f, -6.0f } },
        { param ("compMix", "0.004"), { 12.5f, 0.0f, -6.0f } },
        { R"(<PARAM id="input"/>)", { 0.0f, 0.5f, -6.0f } },
        { param ("input", "1") + param ("input", "2"), { 2.0f, 0.5f, -6.0f } },
        { param ("Input", "7"), { 12.5f, 0.5f, -6.0f } },
        { R"(<OTHER id="output" value="-2"/>)", { 12.5f, 0.5f, -2.0f } },
        { R"(<PARAM id="compMix" value="0.25" value="-6.0"/>)", { 12.5f, 0.25f, -6.0f } },
    };

    for (const auto& c : cases)
    {
        // Starts each case from the same values, so that parameters a case does not name have a
        // known value to keep.
        setNonDefaultValues();
        restore (stateBlock ("<PARAMETERS>" + c.children + "</PARAMETERS>"));
        EXPECT_EQ (values(), c.expected) << c.children;

        // Saving and restoring what was just restored must move nothing further: a value that has
        // been limited and snapped once stays put.
        const auto saved = save();
        restore (saved);
        EXPECT_EQ (values(), c.expected) << "restored again: " << c.children;
        EXPECT_EQ (save(), saved) << c.children;
    }
}

/** Numbers a damaged or hostile project may hold: none may put a non-finite value into a
    parameter. Values that no float can hold count as absent (the parameter takes its default);
    text that is not a number reads as far as it is one, as JUCE reads numbers. */
TEST_F (StateTest, ValuesNoFloatCanHoldCountAsAbsent)
{
    struct Case
    {
        const char* value;
        float expectedInput;
    };
    // The border is what a float can hold, about 3.4e38. 1e39 lies beyond it and counts as absent,
    // while 1e38 is finite and is merely limited to 30. "7.5abc" reads as 7.5 and "0x1p3" as the 0
    // before the x. The two references spell "15", and 0.05E+0000000002 is 0.05 * 100 = 5, however
    // long the exponent is written.
    const Case cases[]{
        { "nan", 0.0f },
        { "-nan", 0.0f },
        { "NaN", 0.0f },
        { "inf", 0.0f },
        { "-inf", 0.0f },
        { "1e999", 0.0f },
        { "-1e999", 0.0f },
        { "1e300", 0.0f },
        { "1e39", 0.0f },
        { "1e38", 30.0f },
        { "-1e38", 0.0f },
        { "0x1p3", 0.0f },
        { "", 0.0f },
        { "abc", 0.0f },
        { " 7.5 ", 7.5f },
        { "7.5abc", 7.5f },
        { "1e-999", 0.0f },
        { "-0", 0.0f },
        { "+8", 8.0f },
        { "4.999999", 5.0f },
        { "&#49;&#53;", 15.0f },
        { "1e9999999999", 0.0f },
        { "0.3e-99999999999", 0.0f },
        { "5e0000000000000", 5.0f },
        { "0.05E+0000000002", 5.0f },
    };

    for (const auto& c : cases)
    {
        // The input stands at 12.5 before each case, so an expected 0 can come only from the block
        // and not from a value that was left alone.
        setNonDefaultValues();
        restore (stateBlock ("<PARAMETERS>" + param ("input", c.value) + "</PARAMETERS>"));
        EXPECT_EQ (values().input, c.expectedInput) << c.value;
        EXPECT_EQ (values().mix, 0.5f) << c.value;

        for (auto* parameter : processor.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << c.value;

        Processor again;
        // The saved form must also give the same value in a processor that never saw the odd text.
        restore (again, save());
        EXPECT_EQ (again.parameters.getRawParameterValue ("input")->load(), c.expectedInput) << c.value;
    }
}

TEST_F (StateTest, RefusesUnusableBlocksAndKeepsEverything)
{
    // A tree the processor did not build itself, so that any change to it would show.
    setNonDefaultValues();
    restore (stateBlock (R"(<PARAMETERS tag="kept">)" + param ("output", "-6.0") + param ("compMix", "0.5")
                         + param ("input", "12.5") + "<EXTRA/></PARAMETERS>"));
    const auto before = save();
    // Kept beside the saved bytes so that a parameter that moved without reaching the tree would
    // show too.
    const auto beforeValues = values();

    // A block that is acceptable as it stands, and whose input of 1 differs from the 12.5 in
    // place. The cases below damage one thing in it, so a refusal is due to that damage.
    const auto good = stateBlock ("<PARAMETERS>" + param ("input", "1.0") + "</PARAMETERS>");
    const auto ok = [] (const std::string& children) { return "<PARAMETERS>" + children + "</PARAMETERS>"; };

    struct Case
    {
        std::string what;
        Bytes block;
    };
    std::vector<Case> cases{
        { "empty", {} },
        { "magic only", Bytes (good.begin(), good.begin() + 4) },
        { "header only", Bytes (good.begin(), good.begin() + 8) },
        { "wrong magic",
          [&]
          {
              auto b = good;
              // Changes only the last of the four magic bytes, so a comparison that stopped early
              // would let the block through.
              b[3] = 0x22;
              return b;
          }() },
        { "length 0",
          [&]
          {
              auto b = good;
              // Bytes 4 to 7 are the length field.
              b[4] = b[5] = b[6] = b[7] = 0;
              return b;
          }() },
        { "length with its top bit set",
          [&]
          {
              auto b = good;
              // Byte 7 is the highest byte of the little-endian length, so a signed 32-bit read
              // gives a negative number.
              b[7] = 0x80;
              return b;
          }() },
        { "length cutting the text short", frame (declaration + ok (param ("input", "1.0")), true, 60) },
        { "not XML", frame ("this is not xml") },
        { "zero byte first", frame (std::string (1, '\0') + declaration + ok ("")) },
        { "another root", stateBlock ("<PRESET>" + param ("input", "1.0") + "</PRESET>") },
        { "root inside another", stateBlock ("<X>" + ok (param ("input", "1.0")) + "</X>") },
        { "unclosed root", stateBlock ("<PARAMETERS>" + param ("input", "1.0")) },
        { "unquoted value", stateBlock (R"(<PARAMETERS><PARAM id="input" value=1/></PARAMETERS>)") },
        { "'<' in a value", stateBlock (R"(<PARAMETERS><PARAM id="input" value="<1"/></PARAMETERS>)") },
        { "document type with entities",
          stateBlock (
              R"(<!DOCTYPE PARAMETERS [<!ENTITY a "1">]><PARAMETERS><PARAM id="input" value="&a;"/></PARAMETERS>)") },
        { "unknown entity", stateBlock (R"(<PARAMETERS><PARAM id="input" value="&one;"/></PARAMETERS>)") },
        { "entity that hides markup", stateBlock ("<PARAMETERS>&<PARAM id=\"input\" value=\"1\"/>;</PARAMETERS>") },
        { "reference to code point 0", stateBlock (R"(<PARAMETERS><PARAM id="input" value="&#0;"/></PARAMETERS>)") },
        { "reference beyond Unicode", stateBlock (R"(<PARAMETERS><P v="&#x110000;"/></PARAMETERS>)") },
        { "reference to a surrogate", stateBlock (R"(<PARAMETERS><P v="&#55296;"/></PARAMETERS>)") },
        { "invalid UTF-8",
          stateBlock (ok (R"(<PARAM id="input" value="1" note=")" + std::string ("\xff\xfe") + "\"/>")) },
        { "truncated UTF-8 at the end", frame (declaration + ok (param ("input", "1.0")) + "\xf0\x9f", false) },
        { "overlong UTF-8", stateBlock (ok (R"(<P note=")" + std::string ("\xc0\xbc") + "\"/>")) },
        { "non-ASCII name", stateBlock (ok ("<P\xc3\xa9/>")) },
        { "\"<?>\" before the root hiding an instruction's end",
          frame ("<?><?x ?>" + declaration + ok ("?>" + nested ("N", 200))) },
        { "\"<!-->\" opening a comment that runs to the end", frame ("<!-->" + ok (param ("input", "1.0")) + "-->") },
        { "instruction followed by text inside an element", stateBlock (ok ("<N><?pi x?>text</N>")) },
        { "nested 129 deep", stateBlock (ok (nested ("N", 128))) },
        { "nested 30000 deep", stateBlock (ok (nested ("N", 30000))) },
        { "10001 elements", stateBlock (ok (
                                []
                                {
                                    std::string s;
                                    // 10000 children and the root itself make 10001 elements.
                                    for (int i = 0; i < 10000; ++i)
                                        s += "<e/>";
                                    return s;
                                }())) },
        { "10001 attributes", stateBlock (
                                  []
                                  {
                                      std::string s = "<PARAMETERS";
                                      // Each attribute has its own name (a0, a1, ...), so the
                                      // count is the only thing wrong with this element.
                                      for (int i = 0; i < 10001; ++i)
                                          s += " a" + std::to_string (i) + "=\"\"";
                                      return s + "/>";
                                  }()) },
        { "text beyond 4 MiB", stateBlock (ok ("<T>" + std::string (size_t{ 4 } << 20, 'x') + "</T>")) },
    };

    for (const auto& c : cases)
    {
        // All cases go to one processor that is never set back, so the state they are compared
        // with is the one from before the first of them.
        restore (c.block);
        EXPECT_EQ (values(), beforeValues) << c.what;
        EXPECT_EQ (save(), before) << c.what;
    }

    // A block cut at every length below its full size never takes effect.
    for (size_t length = 0; length < 48; ++length)
        processor.setStateInformation (good.data(), static_cast<int> (length));
    // The longest of these pieces has 47 bytes: 8 of header and the 39 characters of the
    // declaration, so none of them contains any of the root element.
    EXPECT_EQ (save(), before);
    // A null pointer is refused even though the size claims 100 bytes.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (save(), before);
}

TEST_F (StateTest, KeepsOrdinaryNestingAndWideTrees)
{
    // 127 nested elements inside the root make 128 levels, the deepest tree that is kept; the
    // refused case with 128 inside the root is one level more.
    const auto deepest = "<PARAMETERS>" + param ("input", "2.0") + nested ("N", 127) + "</PARAMETERS>";
    restore (stateBlock (deepest));
    EXPECT_EQ (values().input, 2.0f);
    std::string innermostEmpty;
    for (int i = 0; i < 126; ++i)
        innermostEmpty += "<N>";
    // The innermost element has no content and is saved in its short form, so the expected text is
    // 126 opening tags, one <N/> and 126 closing tags: 127 levels, as restored.
    innermostEmpty += "<N/>";
    for (int i = 0; i < 126; ++i)
        innermostEmpty += "</N>";
    EXPECT_NE (savedText().find (innermostEmpty), std::string::npos);

    std::string wide = "<PARAMETERS>";
    for (int i = 0; i < 2000; ++i)
        wide += R"(<PRESET index=")" + std::to_string (i) + R"(" name="n&#233;"/>)";
    restore (stateBlock (wide + param ("output", "-9.0") + "</PARAMETERS>"));
    EXPECT_EQ (values().output, -9.0f);
    // 2000 presets, the output from the block, and the two parameters it does not name, which the
    // restore adds.
    EXPECT_EQ (processor.parameters.state.getNumChildren(), 2003);
}

TEST_F (StateTest, ARestoreWhileAudioRunsGlidesToTheNewSound)
{
    // At 48 kHz a 20 ms glide takes at most 960 samples, so one block of 1024 holds a whole glide
    // and a short settled part after it.
    processor.prepareToPlay (48000.0, 1024);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 1024);

    const auto run = [&]
    {
        // processBlock() writes its result over the input, so the buffer has to be filled again
        // before each run.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 1024);
        processor.processBlock (buffer, midi);
    };

    // Two runs before measuring leave 2048 samples for anything still gliding to settle.
    run();
    run();
    const auto wet = buffer.getSample (0, 1023);
    // The settled curve's value for an input of 0.5 with drive 0, full mix and output 0, the same
    // number as in the saturation stage's table.
    EXPECT_NEAR (wet, 0.635632f, 2.0e-6f);

    restore (stateBlock ("<PARAMETERS>" + param ("compMix", "0.0") + "</PARAMETERS>"));
    run();

    const auto* left = buffer.getReadPointer (0);
    // The way from wet to dry is 1.4 - 0.635632, about 0.764; a jump would put most of it into
    // this first difference.
    EXPECT_LT (left[0] - wet, 0.01f) << "no jump at the restore";
    for (int i = 1; i < 1024; ++i)
        ASSERT_GE (left[i], left[i - 1]) << "glides up at sample " << i;
    // Even when the glide is spread over all 960 samples, 100 of them bring 0.764 * 100 / 960,
    // about 0.08, which clears the 0.05.
    EXPECT_GT (left[100], left[0] + 0.05f) << "moving towards dry";
    EXPECT_LT (left[100], 1.3f) << "still on the way";
    EXPECT_NEAR (left[1023], 1.4f, 2.0e-4f) << "fully dry at the end";
}

/** While a restore holds the parameter tree's lock, an audio block on another thread still
    runs to its end: the audio thread never waits for the tree. */
TEST_F (StateTest, AudioRunsWhileARestoreHoldsTheTree)
{
    processor.prepareToPlay (48000.0, 256);

    struct BlockDuringRestore : juce::AudioProcessorValueTreeState::Listener
    {
        explicit BlockDuringRestore (Processor& p) : processor (p) {}

        void parameterChanged (const juce::String&, float) override
        {
            // Only the first call starts an audio block; later notifications return at once.
            if (ran.exchange (true))
                return;

            // Shared with the thread, so that the promise lives until both sides are done with it,
            // whichever finishes last.
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            // Detached and not joined: joining a thread that is stuck on the lock would hang the
            // test before the time limit could apply.
            std::thread (
                [this, done]
                {
                    juce::AudioBuffer<float> buffer (2, 256);
                    buffer.clear();
                    juce::MidiBuffer midi;
                    processor.processBlock (buffer, midi);
                    done->set_value();
                })
                .detach();

            // A deadlock would never end; give up long before a test runner would.
            if (finished.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
            {
                std::fprintf (stderr, "processBlock waited for the parameter tree during a restore\n");
                // The thread still uses the processor and this listener, both of which end with
                // the test, so leaving the test normally is not an option while it is stuck.
                std::abort();
            }
        }

        Processor& processor;
        std::atomic<bool> ran{ false };
    } listener (processor);

    processor.parameters.addParameterListener ("input", &listener);
    // parameterChanged() runs inside this call, and the restore cannot go on until the listener
    // returns. 9 differs from the default of 0; an unchanged value would not be announced and no
    // block would run.
    restore (stateBlock ("<PARAMETERS>" + param ("input", "9.0") + "</PARAMETERS>"));
    processor.parameters.removeParameterListener ("input", &listener);

    // Without this the test would also pass if the listener had never been called and nothing had
    // been tried.
    EXPECT_TRUE (listener.ran.load());
    EXPECT_EQ (values().input, 9.0f);
}
} // namespace
