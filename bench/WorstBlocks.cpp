// The time of one process call, block by block: for each chain (the plug-in's processBlock as a
// host calls it, the literal per-sample chain, and Calf Saturator where it is installed), stereo
// full-scale noise at 48 kHz in blocks of 64 and of 512 samples, in three cases:
// - running: the controls settled, block after block;
// - all controls change: before every block all three controls move to new values (two settings
//   in turn), so every block starts a glide of all three;
// - first block after activation: the chain deactivated and activated again (for the plug-in,
//   releaseResources and prepareToPlay, what a host's setActive reaches; for the others, their
//   prepare), then one block; a tenth as many of these as of the others.
// Each call is timed on its own with the steady clock; the table gives the median, the 99.9th
// percentile and the largest, in microseconds. The largest includes whatever the operating
// system did to the thread meanwhile.
#include "bench/WorstBlocks.h"

#include "processor/PluginProcessor.h"
#include "tests/support/LiteralStage.h"
#include "tests/support/PlainValue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int numChannels = 2;

struct Controls
{
    float drive, mix, level;
};
constexpr Controls settings[]{ { 12.0f, 0.7f, -6.0f }, { 18.0f, 0.5f, -3.0f } };

/** The plug-in as a host drives it: parameters set through the tree, one processBlock per call. */
class PluginChain
{
public:
    void prepare (int blockSize)
    {
        processor.releaseResources();
        processor.prepareToPlay (rate, blockSize);
    }

    void setTargets (const Controls& c)
    {
        setPlainValue (processor.parameters, "input", c.drive);
        setPlainValue (processor.parameters, "compMix", c.mix);
        setPlainValue (processor.parameters, "output", c.level);
    }

    void process (float* const* channels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);
        processor.processBlock (buffer, midi);
    }

    QuillmereVocalSaturationPluginAudioProcessor processor;
    juce::MidiBuffer midi;
};

/** A chain with prepare, setTargets and processBlock of its own (the literal chain, the peer). */
template <typename Stage>
class StageChain
{
public:
    template <typename... Arguments>
    explicit StageChain (Arguments&&... arguments) : stage (std::forward<Arguments> (arguments)...)
    {
    }

    void prepare (int blockSize)
    {
        stage.prepare ({ rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
    }

    void setTargets (const Controls& c) { stage.setTargets (c.drive, c.mix, c.level); }

    void process (float* const* channels, int numSamples)
    {
        juce::ScopedNoDenormals noDenormals; // as the plug-in holds it for each block
        stage.processBlock (channels, numChannels, numSamples);
    }

    Stage stage;
};

struct Spread
{
    double median, tail, largest; // microseconds
};

Spread spreadOf (std::vector<float>& seconds)
{
    const auto at = [&] (double fraction)
    {
        const auto index = static_cast<size_t> (fraction * static_cast<double> (seconds.size() - 1));
        std::nth_element (seconds.begin(), seconds.begin() + static_cast<long> (index), seconds.end());
        return 1.0e6 * static_cast<double> (seconds[index]);
    };
    const auto median = at (0.5);
    const auto tail = at (0.999);
    return { median, tail, 1.0e6 * static_cast<double> (*std::max_element (seconds.begin(), seconds.end())) };
}

enum class Case
{
    running,
    allControlsChange,
    firstAfterActivation
};

const char* nameOf (Case c)
{
    switch (c)
    {
        case Case::running:
            return "running";
        case Case::allControlsChange:
            return "all controls change";
        case Case::firstAfterActivation:
            return "first block after activation";
    }
    return "";
}

/** Times `blocks` process calls of a chain in one case. */
template <typename Chain>
Spread measure (Chain& chain, Case c, int blockSize, long blocks)
{
    const int signalLength = 1 << 16;
    std::vector<std::vector<float>> signal (numChannels), work (numChannels, std::vector<float> (blockSize));
    std::mt19937 random (17);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    for (auto& channel : signal)
        for (int i = 0; i < signalLength; ++i)
            channel.push_back (unit (random));
    float* pointers[numChannels]{ work[0].data(), work[1].data() };

    chain.prepare (blockSize);
    chain.setTargets (settings[0]);

    // Let the glide from the prepare end.
    for (int i = 0; i < static_cast<int> (rate) / blockSize + 2; ++i)
        chain.process (pointers, blockSize);

    std::vector<float> seconds;
    seconds.reserve (static_cast<size_t> (blocks));
    int position = 0;
    for (long block = 0; block < blocks; ++block)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (signal[static_cast<size_t> (ch)].begin() + position,
                       signal[static_cast<size_t> (ch)].begin() + position + blockSize,
                       work[static_cast<size_t> (ch)].begin());
        position = (position + blockSize) % (signalLength - blockSize);

        if (c == Case::allControlsChange)
            chain.setTargets (settings[block % 2]);
        else if (c == Case::firstAfterActivation)
            chain.prepare (blockSize);

        const auto start = std::chrono::steady_clock::now();
        chain.process (pointers, blockSize);
        const auto end = std::chrono::steady_clock::now();
        seconds.push_back (std::chrono::duration<float> (end - start).count());
    }

    return spreadOf (seconds);
}

std::string cell (const std::optional<Spread>& s)
{
    if (!s.has_value())
        return " – |";
    char text[96];
    std::snprintf (text, sizeof (text), " %.2f / %.2f / %.1f |", s->median, s->tail, s->largest);
    return text;
}
} // namespace

int runWorstBlocks (long blocks, const CalfWorld& peer)
{
    std::printf ("\nOne process call, stereo full-scale noise at 48 kHz, %ld blocks per case (a tenth as many "
                 "activations). Each cell: median / 99.9th percentile / largest, in microseconds.\n\n",
                 blocks);
    std::printf ("| block | case | plug-in | literal chain | Calf Saturator |\n|---|---|---|---|---|\n");
    std::fflush (stdout);

    for (const auto blockSize : { 64, 512 })
    {
        for (const auto c : { Case::running, Case::allControlsChange, Case::firstAfterActivation })
        {
            const auto count = c == Case::firstAfterActivation ? std::max (1L, blocks / 10) : blocks;

            PluginChain plugin;
            const auto ours = measure (plugin, c, blockSize, count);

            StageChain<LiteralStage> literal;
            const auto literalSpread = measure (literal, c, blockSize, count);

            std::optional<Spread> peerSpread;
            if (peer.isAvailable())
            {
                StageChain<CalfPeer> calf (peer);
                peerSpread = measure (calf, c, blockSize, count);
            }

            std::printf ("| %d | %s |%s%s%s\n", blockSize, nameOf (c), cell (ours).c_str(),
                         cell (literalSpread).c_str(), cell (peerSpread).c_str());
            std::fflush (stdout);
        }
    }
    return 0;
}
