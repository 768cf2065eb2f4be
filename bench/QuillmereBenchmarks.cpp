// What the plug-in costs: processBlock per channel-sample in mono and stereo, at three sample
// rates, three block sizes, settled and ramping controls, on four kinds of signal; each beside
// the literal per-sample chain (LiteralStage) measured in the same process, so every figure is
// also a ratio. Then the one-off costs: an instance, a state save and restore, the editor's
// first paint and a repaint.
#include "bench/LiteralStage.h"
#include "dsp/SaturationStage.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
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

/** One benchmark of a stage's block processing; the stage is LiteralStage or SaturationStage. */
template <typename Stage>
void processBlockBenchmark (benchmark::State& state, int numChannels, double rate, int blockSize, bool ramping,
                            Signal signal)
{
    Stage stage;
    stage.prepare ({ rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
    stage.setTargets (settledControls.drive, settledControls.mix, settledControls.level);

    std::vector<std::vector<float>> input, work;
    std::vector<float*> pointers;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        input.push_back (makeSignal (signal, blockSize, 17u + static_cast<unsigned> (ch)));
        work.push_back (input.back());
    }
    for (auto& w : work)
        pointers.push_back (w.data());

    // Let the glide from the prepare end.
    for (int i = 0; i < static_cast<int> (rate) / blockSize + 2; ++i)
        stage.processBlock (pointers.data(), numChannels, blockSize);

    bool flip = false;
    for (auto _ : state)
    {
        for (size_t ch = 0; ch < work.size(); ++ch)
            std::copy (input[ch].begin(), input[ch].end(), work[ch].begin());

        juce::ScopedNoDenormals noDenormals;

        if (ramping)
        {
            const auto& c = flip ? otherControls : settledControls;
            flip = !flip;
            stage.setTargets (c.drive, c.mix, c.level);
        }

        stage.processBlock (pointers.data(), numChannels, blockSize);
        benchmark::DoNotOptimize (work[0].data());
        benchmark::ClobberMemory();
    }

    state.counters["channelSamples"] = static_cast<double> (numChannels * blockSize);
}

using Processor = QuillmereVocalSaturationPluginAudioProcessor;

void setPlainValue (Processor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The plug-in's own processBlock, as a host drives it; while ramping, the three parameters are
    set before every block (their notification is part of the figure). */
void pluginProcessBlock (benchmark::State& state, int numChannels, double rate, int blockSize, bool ramping,
                         Signal signal)
{
    Processor processor;
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { layout }, { layout } });
    processor.prepareToPlay (rate, blockSize);
    setPlainValue (processor, "input", settledControls.drive);
    setPlainValue (processor, "compMix", settledControls.mix);
    setPlainValue (processor, "output", settledControls.level);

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
            setPlainValue (processor, "input", c.drive);
            setPlainValue (processor, "compMix", c.mix);
            setPlainValue (processor, "output", c.level);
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
    setPlainValue (processor, "input", 12.34f);
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}

void stateRestore (benchmark::State& state)
{
    Processor source, processor;
    setPlainValue (source, "input", 12.34f);
    setPlainValue (source, "compMix", 0.42f);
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

void registerAll()
{
    for (const auto channels : { 2, 1 })
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto block : { 32, 512, 4096 })
                for (const auto ramping : { false, true })
                    for (const auto signal : { Signal::positive, Signal::negative, Signal::mixed, Signal::noise })
                    {
                        const auto name = caseName (channels, rate, block, ramping, signal);
                        benchmark::RegisterBenchmark (("literal/" + name).c_str(), processBlockBenchmark<LiteralStage>,
                                                      channels, rate, block, ramping, signal)
                            ->MinTime (0.05);
                        benchmark::RegisterBenchmark (("stage/" + name).c_str(), processBlockBenchmark<SaturationStage>,
                                                      channels, rate, block, ramping, signal)
                            ->MinTime (0.05);
                    }

    for (const auto ramping : { false, true })
        for (const auto signal : { Signal::mixed, Signal::noise })
            benchmark::RegisterBenchmark (("plugin/" + caseName (2, 48000.0, 512, ramping, signal)).c_str(),
                                          pluginProcessBlock, 2, 48000.0, 512, ramping, signal)
                ->MinTime (0.05);

    benchmark::RegisterBenchmark ("once/instance create+destroy", instanceLifetime)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/state save", stateSave)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/state restore", stateRestore)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/editor first paint", editorFirstPaint)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("once/editor repaint", editorRepaint)->Unit (benchmark::kMicrosecond);
}

/** Prints Google Benchmark's usual lines, then a table of ns per channel-sample with the ratio
    of each figure to the literal chain's figure for the same case. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;

            const auto name = run.benchmark_name();
            const auto seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
            const auto found = run.counters.find ("channelSamples");

            // With repetitions, the fastest run of each: the one least disturbed by the rest of
            // the machine.
            auto& slot = found == run.counters.end() ? once[name] : perSample[name];
            const auto value = found == run.counters.end() ? seconds * 1.0e6 : seconds * 1.0e9 / found->second.value;
            slot = slot > 0.0 ? std::min (slot, value) : value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        std::printf ("\n| case | literal ns/ch-sample | stage ns/ch-sample | stage/literal |\n|---|---|---|---|\n");
        for (const auto& [name, ns] : perSample)
        {
            if (name.rfind ("stage/", 0) != 0)
                continue;
            const auto key = name.substr (6);
            const auto literal = perSample.find ("literal/" + key);
            if (literal == perSample.end())
                continue;
            std::printf ("| %s | %.2f | %.2f | %.3f |\n", key.c_str(), literal->second, ns, ns / literal->second);
        }

        std::printf ("\n| plug-in processBlock | ns/ch-sample | ratio to the literal stage | one instance at 48 kHz "
                     "stereo, %% of a core |\n|---|---|---|---|\n");
        for (const auto& [name, ns] : perSample)
        {
            if (name.rfind ("plugin/", 0) != 0)
                continue;
            const auto key = name.substr (7);
            const auto literal = perSample.find ("literal/" + key);
            const auto ratio = literal != perSample.end() ? ns / literal->second : 0.0;
            std::printf ("| %s | %.2f | %.3f | %.3f %% |\n", key.c_str(), ns, ratio,
                         ns * 2.0 * 48000.0 * 1.0e-9 * 100.0);
        }

        std::printf ("\n| one-off | us |\n|---|---|\n");
        for (const auto& [name, us] : once)
            std::printf ("| %s | %.1f |\n", name.c_str(), us);
        std::fflush (stdout);
    }

private:
    std::map<std::string, double> perSample;
    std::map<std::string, double> once;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
