// What the plug-in costs: processBlock per channel-sample in mono and stereo, at three sample
// rates, three block sizes, settled and ramping controls, on four kinds of signal; each beside
// the literal per-sample chain (LiteralStage) and, in stereo, Calf Saturator (a peer, run as a
// black box through lilv where it is installed), all measured in the same process on the same
// blocks, so every figure is also a ratio. Then the one-off costs: an instance, a state save and
// restore, the editor's first paint and a repaint.
//
// --lanes=plain|sse2|avx2|avx512 runs the stage on those lanes instead of the widest this
// processor has. --worst-blocks[=N] measures single process calls instead (bench/WorstBlocks.cpp),
// N blocks per case, 1,000,000 if not given.
#include "bench/CalfPeer.h"
#include "bench/WorstBlocks.h"
#include "bench/StateRestoreBenchmarks.h"
#include "dsp/SaturationStage.h"
#include "processor/PluginProcessor.h"
#include "tests/support/LiteralStage.h"
#include "tests/support/PlainValue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
enum class Signal
{
    positive,
    negative,
    mixed,
    noise
};

const char* nameOf (Signal s)
{
    switch (s)
    {
        case Signal::positive:
            return "positive";
        case Signal::negative:
            return "negative";
        case Signal::mixed:
            return "mixed";
        case Signal::noise:
            return "noise";
    }
    return "";
}

/** Positive: rectified full-scale noise. Negative: its mirror. Mixed: a voice-like sum of
    sines that spends half its time on each side. Noise: full-scale white noise, whose sign
    changes on every other sample. */
std::vector<float> makeSignal (Signal kind, int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> v (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const auto t = static_cast<float> (i);
        const auto n = unit (random);
        float x = 0.0f;
        switch (kind)
        {
            case Signal::positive:
                x = std::abs (n);
                break;
            case Signal::negative:
                x = -std::abs (n);
                break;
            case Signal::mixed:
                x = 0.6f * std::sin (0.0291f * t) + 0.25f * std::sin (0.0873f * t) + 0.1f * std::sin (0.31f * t);
                break;
            case Signal::noise:
                x = n;
                break;
        }
        v[static_cast<size_t> (i)] = x;
    }
    return v;
}

struct Controls
{
    float drive, mix, level;
};
constexpr Controls settledControls{ 12.0f, 0.7f, -6.0f };
constexpr Controls otherControls{ 18.0f, 0.5f, -3.0f };

/** One chain (LiteralStage, SaturationStage or the peer) with its own copy of the signal, run a
    round of consecutive blocks at a time. */
template <typename Stage>
class Runner
{
public:
    template <typename... StageArguments>
    Runner (int channels, double rate, int blockSizeToUse, int blocksPerRound, bool rampEveryBlock, Signal signal,
            StageArguments&&... stageArguments) :
        stage (std::forward<StageArguments> (stageArguments)...),
        numChannels (channels), blockSize (blockSizeToUse), numBlocks (blocksPerRound), ramping (rampEveryBlock)
    {
        stage.prepare ({ rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
        stage.setTargets (settledControls.drive, settledControls.mix, settledControls.level);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            input.push_back (makeSignal (signal, blockSize * numBlocks, 17u + static_cast<unsigned> (ch)));
            work.push_back (input.back());
        }
        pointers.resize (work.size());

        // Let the glide from the prepare end.
        for (int i = 0; i < static_cast<int> (rate) / (blockSize * numBlocks) + 2; ++i)
            round();
    }

    /** Seconds taken by one round of blocks (the copy of the input into place excluded). */
    double round() noexcept
    {
        for (size_t ch = 0; ch < work.size(); ++ch)
            std::copy (input[ch].begin(), input[ch].end(), work[ch].begin());

        const auto start = std::chrono::steady_clock::now();

        for (int block = 0; block < numBlocks; ++block)
        {
            juce::ScopedNoDenormals noDenormals; // as the processor holds it for each block

            if (ramping)
            {
                const auto& c = flip ? otherControls : settledControls;
                flip = !flip;
                stage.setTargets (c.drive, c.mix, c.level);
            }

            for (size_t ch = 0; ch < work.size(); ++ch)
                pointers[ch] = work[ch].data() + block * blockSize;

            stage.processBlock (pointers.data(), numChannels, blockSize);
        }

        benchmark::DoNotOptimize (work[0].data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

private:
    Stage stage;
    int numChannels, blockSize, numBlocks;
    bool ramping, flip = false;
    std::vector<std::vector<float>> input, work;
    std::vector<float*> pointers;
};

/** The settled path with the platform's maths functions instead of the lanes: the levels still
    become gains once per block, but every sample calls tanh (or sinh, tanh and sin) one at a
    time. Bit-identical to the literal chain; measured to show what the lanes add on top. */
class PlatformSettledStage
{
public:
    PlatformSettledStage() { stage.useLanes (SaturationStage::Lanes::plain); }
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept { stage.prepare (spec); }
    void setTargets (float drive, float mix, float level) noexcept { stage.setTargets (drive, mix, level); }

    void processBlock (float* const* channels, int numChannels, int numSamples) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            int i = 0;
            for (; i < numSamples && stage.isRamping(); ++i)
                channels[ch][i] = stage.processSample (channels[ch][i]);

            const auto gains = stage.getSettledGains();
            for (; i < numSamples; ++i)
                channels[ch][i] = SaturationStage::processSettledSample (gains, channels[ch][i]);
        }
    }

private:
    SaturationStage stage;
};

/** The stage on the lanes the benchmark was asked for. */
class StageOnLanes : public SaturationStage
{
public:
    explicit StageOnLanes (SaturationStage::Lanes wanted) { useLanes (wanted); }
};

/** The literal chain, the stage and (in stereo, where installed) the peer side by side on the
    same blocks: each iteration times one round through each in turn, so all meet the same
    machine. The fastest round of each, per channel-sample, is what the machine can do when
    nothing else disturbs it; their quotients are the ratios. */
template <typename Stage, typename... StageArguments>
void pairedProcessBlock (benchmark::State& state, const CalfWorld* peerWorld, int numChannels, double rate,
                         int blockSize, bool ramping, Signal signal, StageArguments... stageArguments)
{
    const auto blocksPerRound = std::max (1, 4096 / blockSize);
    Runner<LiteralStage> literal (numChannels, rate, blockSize, blocksPerRound, ramping, signal);
    Runner<Stage> stage (numChannels, rate, blockSize, blocksPerRound, ramping, signal, stageArguments...);
    std::optional<Runner<CalfPeer>> peer;
    if (peerWorld != nullptr && peerWorld->isAvailable() && numChannels == 2)
        peer.emplace (numChannels, rate, blockSize, blocksPerRound, ramping, signal, *peerWorld);

    auto literalBest = std::numeric_limits<double>::infinity();
    auto stageBest = literalBest, peerBest = literalBest;

    for (auto _ : state)
    {
        literalBest = std::min (literalBest, literal.round());
        if (peer.has_value())
            peerBest = std::min (peerBest, peer->round());
        const auto seconds = stage.round();
        stageBest = std::min (stageBest, seconds);
        state.SetIterationTime (seconds);
    }

    const auto channelSamples = static_cast<double> (numChannels * blockSize * blocksPerRound);
    state.counters["literal_ns"] = literalBest * 1.0e9 / channelSamples;
    state.counters["stage_ns"] = stageBest * 1.0e9 / channelSamples;
    state.counters["ratio"] = stageBest / literalBest;
    if (peer.has_value())
    {
        state.counters["calf_ns"] = peerBest * 1.0e9 / channelSamples;
        state.counters["ratio_calf"] = stageBest / peerBest;
    }
}

using Processor = QuillmereVocalSaturationPluginAudioProcessor;

/** The plug-in's own processBlock, as a host drives it; while ramping, the three parameters are
    set before every block (their notification is part of the figure). */
void pluginProcessBlock (benchmark::State& state, int numChannels, double rate, int blockSize, bool ramping,
                         Signal signal)
{
    Processor processor;
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { layout }, { layout } });
    processor.prepareToPlay (rate, blockSize);
    setPlainValue (processor.parameters, "input", settledControls.drive);
    setPlainValue (processor.parameters, "compMix", settledControls.mix);
    setPlainValue (processor.parameters, "output", settledControls.level);

    juce::AudioBuffer<float> input (numChannels, blockSize), work (numChannels, blockSize);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto v = makeSignal (signal, blockSize, 17u + static_cast<unsigned> (ch));
        input.copyFrom (ch, 0, v.data(), blockSize);
    }
    juce::MidiBuffer midi;

    for (int i = 0; i < static_cast<int> (rate) / blockSize + 2; ++i)
        processor.processBlock (work, midi);

    bool flip = false;
    for (auto _ : state)
    {
        work.makeCopyOf (input, true);

        if (ramping)
        {
            const auto& c = flip ? otherControls : settledControls;
            flip = !flip;
            setPlainValue (processor.parameters, "input", c.drive);
            setPlainValue (processor.parameters, "compMix", c.mix);
            setPlainValue (processor.parameters, "output", c.level);
        }

        processor.processBlock (work, midi);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["channelSamples"] = static_cast<double> (numChannels * blockSize);
}

//==============================================================================
void instanceLifetime (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<Processor>();
        benchmark::DoNotOptimize (processor.get());
    }
}

void stateSave (benchmark::State& state)
{
    Processor processor;
    setPlainValue (processor.parameters, "input", 12.34f);
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}

/** Saving a restored state that carries 10,000 attributes (9,994 of them on its root), which the
    plug-in keeps but does not read; hosts save often, so every save counts. */
void stateSaveManyAttributes (benchmark::State& state)
{
    juce::String xml = "<PARAMETERS";
    for (int i = 0; i < 9994; ++i)
        xml << " a" << i << "=\"" << i << "\"";
    xml << "><PARAM id=\"compMix\" value=\"0.25\"/><PARAM id=\"input\" value=\"12.0\"/>"
        << "<PARAM id=\"output\" value=\"0.0\"/></PARAMETERS>";

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);

    Processor processor;
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    for (auto _ : state)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }
}

void stateRestore (benchmark::State& state)
{
    Processor source, processor;
    setPlainValue (source.parameters, "input", 12.34f);
    setPlainValue (source.parameters, "compMix", 0.42f);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    for (auto _ : state)
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

/** A new editor painted once with the picture not yet decoded: what opening the window costs. */
void editorFirstPaint (benchmark::State& state)
{
    Processor processor;
    juce::Image image (juce::Image::ARGB, 800, 400, true);
    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
}

void editorRepaint (benchmark::State& state)
{
    Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image image (juce::Image::ARGB, 800, 400, true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
}

//==============================================================================
std::string rateName (double rate) { return rate == 44100.0 ? "44.1k" : rate == 48000.0 ? "48k" : "96k"; }

std::string caseName (int channels, double rate, int block, bool ramping, Signal signal)
{
    return std::string (channels == 1 ? "mono" : "stereo") + "/" + rateName (rate) + "/" + std::to_string (block) + "/"
           + (ramping ? "ramping" : "settled") + "/" + nameOf (signal);
}

void registerAll (SaturationStage::Lanes lanes, const CalfWorld* peer)
{
    for (const auto channels : { 2, 1 })
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto block : { 32, 512, 4096 })
                for (const auto ramping : { false, true })
                    for (const auto signal : { Signal::positive, Signal::negative, Signal::mixed, Signal::noise })
                    {
                        const auto name = caseName (channels, rate, block, ramping, signal);
                        benchmark::RegisterBenchmark (("processBlock/" + name).c_str(),
                                                      pairedProcessBlock<StageOnLanes, SaturationStage::Lanes>, peer,
                                                      channels, rate, block, ramping, signal, lanes)
                            ->UseManualTime()
                            ->MinTime (0.1);
                    }

    for (const auto signal : { Signal::positive, Signal::negative, Signal::mixed, Signal::noise })
        benchmark::RegisterBenchmark (("platformSettled/" + caseName (2, 48000.0, 512, false, signal)).c_str(),
                                      pairedProcessBlock<PlatformSettledStage>, nullptr, 2, 48000.0, 512, false, signal)
            ->UseManualTime()
            ->MinTime (0.1);

    for (const auto ramping : { false, true })
        for (const auto signal : { Signal::mixed, Signal::noise })
            benchmark::RegisterBenchmark (("plugin/" + caseName (2, 48000.0, 512, ramping, signal)).c_str(),
                                          pluginProcessBlock, 2, 48000.0, 512, ramping, signal)
                ->MinTime (0.05);

    benchmark::RegisterBenchmark ("once/instance create+destroy", instanceLifetime)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/state save", stateSave)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/state save, 10,000 attributes", stateSaveManyAttributes)
        ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("once/state restore", stateRestore)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/editor first paint", editorFirstPaint)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/editor repaint", editorRepaint)->Unit (benchmark::kMicrosecond);
    registerStateRestoreBenchmarks();
}

/** The middle of a list of figures (the lower middle of an even number). */
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[(v.size() - 1) / 2];
}

double smallest (const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end()); }

/** Prints Google Benchmark's usual lines, then tables of ns per channel-sample with the ratio of
    each figure to the literal chain's and the peer's for the same case: the smallest and the
    median over the repetitions (--benchmark_repetitions), each repetition's figure being its
    fastest round. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter (std::string lanesToName) : lanesName (std::move (lanesToName)) {}

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;

            const auto name = run.benchmark_name().substr (0, run.benchmark_name().find ("/min_time"));
            const auto seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);

            if (const auto literal = run.counters.find ("literal_ns"); literal != run.counters.end())
            {
                auto& figures =
                    (name.rfind ("processBlock/", 0) == 0 ? paired : variants)[name.substr (name.find ('/') + 1)];
                figures.literal.push_back (literal->second.value);
                figures.stage.push_back (run.counters.at ("stage_ns").value);
                figures.ratio.push_back (run.counters.at ("ratio").value);
                if (const auto peer = run.counters.find ("calf_ns"); peer != run.counters.end())
                {
                    figures.peer.push_back (peer->second.value);
                    figures.peerRatio.push_back (run.counters.at ("ratio_calf").value);
                }
            }
            else if (const auto samples = run.counters.find ("channelSamples"); samples != run.counters.end())
            {
                auto& slot = perSample[name];
                const auto value = seconds * 1.0e9 / samples->second.value;
                slot = slot > 0.0 ? std::min (slot, value) : value;
            }
            else
            {
                auto& slot = once[name];
                slot = slot > 0.0 ? std::min (slot, seconds * 1.0e6) : seconds * 1.0e6;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        std::printf ("\nStage on the %s lanes. Each cell: smallest / median over the repetitions.\n",
                     lanesName.c_str());
        std::printf (
            "\n| case | literal ns | stage ns | stage/literal | Calf ns | stage/Calf |\n|---|---|---|---|---|---|\n");
        for (const auto& [name, f] : paired)
            printRow (name, f);

        std::printf ("\n| settled, platform maths functions per sample | literal ns | ns | ratio | | |\n"
                     "|---|---|---|---|---|---|\n");
        for (const auto& [name, f] : variants)
            printRow (name, f);

        std::printf (
            "\n| plug-in processBlock (widest lanes) | ns/ch-sample | ratio to the literal stage | one instance "
            "at 48 kHz stereo, %% of a core |\n|---|---|---|---|\n");
        for (const auto& [name, ns] : perSample)
        {
            const auto key = name.substr (name.find ('/') + 1);
            const auto literal = paired.find (key);
            const auto ratio = literal != paired.end() ? ns / smallest (literal->second.literal) : 0.0;
            std::printf ("| %s | %.2f | %.3f | %.3f %% |\n", key.c_str(), ns, ratio,
                         ns * 2.0 * 48000.0 * 1.0e-9 * 100.0);
        }

        std::printf ("\n| one-off | us |\n|---|---|\n");
        for (const auto& [name, us] : once)
            std::printf ("| %s | %.1f |\n", name.c_str(), us);
        std::fflush (stdout);
    }

private:
    struct Figures
    {
        std::vector<double> literal, stage, ratio, peer, peerRatio;
    };

    static void printRow (const std::string& name, const Figures& f)
    {
        std::printf ("| %s | %.2f / %.2f | %.2f / %.2f | %.3f / %.3f |", name.c_str(), smallest (f.literal),
                     median (f.literal), smallest (f.stage), median (f.stage), smallest (f.ratio), median (f.ratio));
        if (f.peer.empty())
            std::printf (" – | – |\n");
        else
            std::printf (" %.2f / %.2f | %.3f / %.3f |\n", smallest (f.peer), median (f.peer), smallest (f.peerRatio),
                         median (f.peerRatio));
    }

    std::string lanesName;
    std::map<std::string, Figures> paired;   // the stage beside the literal chain and the peer
    std::map<std::string, Figures> variants; // the same, for other forms of the path
    std::map<std::string, double> perSample;
    std::map<std::string, double> once;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Our own option first; the rest are Google Benchmark's.
    auto lanes = SaturationStage::fastestLanes();
    long worstBlocks = 0;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        constexpr const char* worstOption = "--worst-blocks";
        if (std::strncmp (argv[i], worstOption, std::strlen (worstOption)) == 0)
        {
            const auto* count = argv[i] + std::strlen (worstOption);
            worstBlocks = *count == '=' ? std::atol (count + 1) : 1000000L;
            if (worstBlocks <= 0)
            {
                std::fprintf (stderr, "--worst-blocks=N needs a positive number of blocks.\n");
                return 1;
            }
            continue;
        }

        constexpr const char* option = "--lanes=";
        if (std::strncmp (argv[i], option, std::strlen (option)) != 0)
        {
            arguments.push_back (argv[i]);
            continue;
        }

        const std::string wanted = argv[i] + std::strlen (option);
        bool known = false;
        for (const auto l : { SaturationStage::Lanes::plain, SaturationStage::Lanes::sse2, SaturationStage::Lanes::avx2,
                              SaturationStage::Lanes::avx512 })
        {
            if (wanted == SaturationStage::getName (l))
            {
                known = true;
                if (!SaturationStage::canRun (l))
                {
                    std::fprintf (stderr, "This processor cannot run the %s lanes.\n", wanted.c_str());
                    return 1;
                }
                lanes = l;
            }
        }
        if (!known)
        {
            std::fprintf (stderr, "Unknown lanes '%s' (plain, sse2, avx2 or avx512).\n", wanted.c_str());
            return 1;
        }
    }
    argc = static_cast<int> (arguments.size());
    arguments.push_back (nullptr);
    argv = arguments.data();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    std::printf ("Stage lanes: %s (the widest this processor runs: %s)\n", SaturationStage::getName (lanes),
                 SaturationStage::getName (SaturationStage::fastestLanes()));
    const CalfWorld peer;
    if (!peer.isAvailable())
        std::printf ("%s\n", peer.getProblem().c_str());
    std::fflush (stdout);

    if (worstBlocks > 0)
        return runWorstBlocks (worstBlocks, peer);

    registerAll (lanes, &peer);
    RatioReporter reporter (SaturationStage::getName (lanes));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
