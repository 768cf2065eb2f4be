#include "LoadedBundleTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace testhost;
using namespace Steinberg;

namespace
{

using Bytes = std::vector<uint8_t>;

const std::string newProcessorText =
    R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="compMix" value="1.0"/><PARAM id="input" value="0.0"/><PARAM id="output" value="0.0"/></PARAMETERS>)";

Bytes frame (const std::string& text)
{
    const auto length = static_cast<uint32_t> (text.size());
    Bytes bytes{ 0x56, 0x43, 0x32, 0x21 };
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<uint8_t> ((length >> shift) & 0xff));
    bytes.insert (bytes.end(), text.begin(), text.end());
    bytes.push_back (0);
    return bytes;
}

/** The client's trailer: 8 zero bytes, the "JUCEPrivateData" tree in JUCE's binary form with
    the boolean "Bypass", that tree's length as a 64-bit little-endian number, and the name. */
Bytes trailer (bool bypass)
{
    const std::string name = "JUCEPrivateData";
    std::string tree = name + '\0';
    tree += "\x01\x01"; // one property
    tree += std::string ("Bypass") + '\0';
    tree += "\x01\x01";               // a value of one byte
    tree += bypass ? '\x02' : '\x03'; // boolean true or false
    tree += '\0';                     // no children

    std::string bytes (8, '\0');
    bytes += tree;
    for (int shift = 0; shift < 64; shift += 8)
        bytes += static_cast<char> ((tree.size() >> shift) & 0xff);
    bytes += name;
    return Bytes (bytes.begin(), bytes.end());
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Bytes processorPart (const Bytes& stored)
{
    return { stored.begin(), stored.end() - static_cast<long> (trailer (false).size()) };
}

class StateBoundary : public LoadedBundleTest
{
protected:
    /** Sets plain values through the host's parameter changes in one processed block. */
    static void setThroughAudio (Instance& plugin, double input, double mix, double output)
    {
        ParameterChanges changes;
        changes.add (inputId, 0, input / 30.0);
        changes.add (mixId, 0, mix);
        changes.add (outputId, 0, (output + 36.0) / 36.0);
        std::vector<std::vector<float>> audio (2, std::vector<float> (64, 0.0f));
        ASSERT_EQ (plugin.process (audio, &changes), kResultOk);
    }
};

TEST_F (StateBoundary, GetStateGivesTheProcessorBlockFollowedByTheClientTrailer)
{
    Instance plugin (*module);
    const auto stored = plugin.getState();
    EXPECT_EQ (stored, frame (newProcessorText) + trailer (false));
    EXPECT_EQ (processorPart (stored).size(), 169u);
}

TEST_F (StateBoundary, ATrailerThatSaysBypassTurnsBypassOn)
{
    Instance plugin (*module);
    const auto block = frame (newProcessorText) + trailer (true);
    ASSERT_EQ (plugin.setState (block), kResultTrue);
    EXPECT_EQ (plugin.getState(), block);

    ASSERT_TRUE (plugin.activate (48000.0, 128));
    const std::vector<std::vector<float>> in (2, std::vector<float> (128, 0.25f));
    std::vector<std::vector<float>> out (2, std::vector<float> (128, 0.0f));
    ASSERT_EQ (plugin.process (in, out), kResultOk);
    for (const auto& channel : out)
        for (auto sample : channel)
            ASSERT_EQ (sample, 0.25f) << "bypassed audio passes unchanged";
}

TEST_F (StateBoundary, ABlockWithoutTheTrailerReachesTheProcessorWhole)
{
    Instance plugin (*module);
    const auto block = frame (
        R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="input" value="12.5"/><PARAM id="compMix" value="0.5"/><PARAM id="output" value="-6.0"/><KEPT/></PARAMETERS>)");
    ASSERT_EQ (plugin.setState (block), kResultTrue);
    EXPECT_EQ (plugin.getState(), block + trailer (false));
}

TEST_F (StateBoundary, AFreshInstanceRestoresWhatAnotherSaved)
{
    Bytes saved;
    {
        Instance first (*module);
        ASSERT_TRUE (first.activate (48000.0, 64));
        setThroughAudio (first, 12.5, 0.5, -6.0);
        first.deactivate();
        saved = first.getState();
    }
    ASSERT_EQ (
        processorPart (saved),
        frame (
            R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="compMix" value="0.5"/><PARAM id="input" value="12.5"/><PARAM id="output" value="-6.0"/></PARAMETERS>)"));

    Instance second (*module);
    ASSERT_EQ (second.setState (saved), kResultTrue);
    second.syncControllerState(); // JUCE's controller answers kNotImplemented but takes the values
    EXPECT_NEAR (second.controllerValue (inputId), 12.5 / 30.0, 1.0e-7);
    EXPECT_NEAR (second.controllerValue (mixId), 0.5, 1.0e-7);
    EXPECT_NEAR (second.controllerValue (outputId), 30.0 / 36.0, 1.0e-7);
    EXPECT_EQ (second.controllerValue (bypassId), 0.0);
    EXPECT_EQ (second.getState(), saved);
}

TEST_F (StateBoundary, HostileBlocksLeaveTheInstanceWorking)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 64));
    setThroughAudio (plugin, 6.0, 0.5, -3.0);
    const auto before = plugin.getState();

    std::string deep = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)";
    for (int i = 0; i < 50000; ++i)
        deep += "<N>";

    const Bytes hostile[]{
        frame (R"(<PARAMETERS><PARAM id="input" value="nan"/><PARAM id="compMix" value="inf"/></PARAMETERS>)"),
        frame (deep),
        Bytes (1 << 20, 0xff),
        frame ("<PARAMETERS") + trailer (false),
    };

    for (const auto& block : hostile)
        plugin.setState (block);

    std::vector<std::vector<float>> audio (2, std::vector<float> (64, 0.5f));
    ASSERT_EQ (plugin.process (audio), kResultOk);
    for (const auto& channel : audio)
        for (auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample));

    const auto after = plugin.getState();
    EXPECT_EQ (processorPart (after).size() > 0, true);
    const std::string text (after.begin() + 8, after.begin() + static_cast<long> (processorPart (after).size()) - 1);
    EXPECT_NE (text.find (R"(<PARAM id="input" value="0.0"/>)"), std::string::npos) << "nan counts as absent: " << text;
    EXPECT_NE (text.find (R"(<PARAM id="compMix" value="1.0"/>)"), std::string::npos)
        << "inf counts as absent: " << text;
    EXPECT_NE (text.find (R"(<PARAM id="output" value="-3.0"/>)"), std::string::npos) << "output kept: " << text;
}
} // namespace
