/*
 * Saves and restores plug-in state through the loaded bundle and compares the result with bytes
 * the tests build themselves: a processor block followed by a client trailer that carries the
 * bypass flag. Values get in either as a stored block through setState or as parameter changes in
 * one processed audio block, which needs activate first. They come back out through getState, and
 * most expectations compare exact bytes, so element order and the spelling of numbers count. The
 * later tests cover unusable blocks and values that change form when a parameter takes them.
 */
#include "LoadedBundleTest.h"
#include "StoredBlocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace testhost;
using namespace Steinberg;

namespace
{

using namespace testhost::blocks;

// The text a new instance saves. Elements stand in the order compMix, input, output, which the
// byte comparison depends on.
const std::string newProcessorText =
    R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="compMix" value="1.0"/><PARAM id="input" value="0.0"/><PARAM id="output" value="0.0"/></PARAMETERS>)";

Bytes frame (const std::string& text) { return processorBlock (text); }

class StateBoundary : public LoadedBundleTest
{
protected:
    /** Sets plain values through the host's parameter changes in one processed block. */
    static void setThroughAudio (Instance& plugin, double input, double mix, double output)
    {
        ParameterChanges changes;
        // The host sends normalised values from 0 to 1, so plain ones are converted first. Input
        // spans 0 to 30: 12.5 becomes about 0.4167. Output spans -36 to 0: -6 becomes 30 / 36,
        // about 0.8333. The mix already runs from 0 to 1.
        changes.add (inputId, 0, input / 30.0);
        changes.add (mixId, 0, mix);
        changes.add (outputId, 0, (output + 36.0) / 36.0);
        std::vector<std::vector<float>> audio (2, std::vector<float> (64, 0.0f));
        // A failed ASSERT leaves only this helper; the calling test records the failure and
        // carries on.
        ASSERT_EQ (plugin.process (audio, &changes), kResultOk);
    }
};

TEST_F (StateBoundary, GetStateGivesTheProcessorBlockFollowedByTheClientTrailer)
{
    Instance plugin (*module);
    const auto stored = plugin.getState();
    EXPECT_EQ (stored, frame (newProcessorText) + trailer (false));
    // 8 bytes of header, 160 characters of text and 1 closing byte make 169.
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
    // The output starts at zero while the input is 0.25, so a process call that wrote nothing
    // would fail the exact comparison below.
    std::vector<std::vector<float>> out (2, std::vector<float> (128, 0.0f));
    ASSERT_EQ (plugin.process (in, out), kResultOk);
    for (const auto& channel : out)
        for (auto sample : channel)
            ASSERT_EQ (sample, 0.25f) << "bypassed audio passes unchanged";
}

TEST_F (StateBoundary, ABlockWithoutTheTrailerReachesTheProcessorWhole)
{
    Instance plugin (*module);
    // The order differs from the plug-in's own and KEPT is no parameter, so equal bytes show that
    // the text was kept and not written anew from the parameters.
    const auto block = frame (
        R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="input" value="12.5"/><PARAM id="compMix" value="0.5"/><PARAM id="output" value="-6.0"/><KEPT/></PARAMETERS>)");
    ASSERT_EQ (plugin.setState (block), kResultTrue);
    EXPECT_EQ (plugin.getState(), block + trailer (false));
}

TEST_F (StateBoundary, AFreshInstanceRestoresWhatAnotherSaved)
{
    Bytes saved;
    {
        // The first instance is gone before the second exists, so the values can travel only in
        // the saved bytes.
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

    // In turn: well-formed text with unusable numbers and no output element, 50000 elements opened
    // and never closed, a mebibyte of 0xff, and a tag cut short before a valid trailer. What
    // setState answers is left open; the checks look at the audio and the state afterwards.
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
    // Skips the 8 header bytes and drops the closing byte, leaving the XML.
    const std::string text (after.begin() + 8, after.begin() + static_cast<long> (processorPart (after).size()) - 1);
    // An element with an unusable value puts its parameter back to the new instance's value, so
    // input goes from 6.0 to 0.0 and the mix from 0.5 to 1.0. Output had no element and keeps
    // -3.0.
    EXPECT_NE (text.find (R"(<PARAM id="input" value="0.0"/>)"), std::string::npos) << "nan counts as absent: " << text;
    EXPECT_NE (text.find (R"(<PARAM id="compMix" value="1.0"/>)"), std::string::npos)
        << "inf counts as absent: " << text;
    EXPECT_NE (text.find (R"(<PARAM id="output" value="-3.0"/>)"), std::string::npos) << "output kept: " << text;
}
} // namespace

// Values that are not in the form the parameter holds them (a value its normalised form gives
// back a little apart, text after the number, a value beyond the range) are saved as the
// parameter holds them, at once and after JUCE has written the parameters back into the tree.
TEST_F (StateBoundary, ARestoredValueIsSavedAsTheParameterHoldsIt)
{
    Instance plugin (*module);
    const auto block = frame (
        R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="compMix" value="0.74"/><PARAM id="input" value="45.0"/><PARAM id="output" value="-0.36000p6103515625"/></PARAMETERS>)");
    // 0.74 becomes the nearest float, 45.0 stops at the upper end 30.0, and the last number is
    // read up to the letter p as -0.36, which its normalised form of about 0.99 gives back as
    // -0.3600006103515625.
    const auto held =
        frame (
            R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="compMix" value="0.7400000095367432"/><PARAM id="input" value="30.0"/><PARAM id="output" value="-0.3600006103515625"/></PARAMETERS>)")
        + trailer (false);
    ASSERT_EQ (plugin.setState (block), kResultTrue);
    EXPECT_EQ (plugin.getState(), held);

    // JUCE's parameter tree writes changed values back on its message thread's timer.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (plugin.getState(), held);
}
