// What restoring the worst stored blocks costs: blocks made to be slow (thousands of attributes
// on one element, thousands of names never seen before, the most elements, the longest text,
// repeated names) restored into a processor, each iteration one setStateInformation as a host's
// setState reaches it. The goal is below 20 ms for every one of them.
#include "bench/StateRestoreBenchmarks.h"

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

const std::string parameterChildren =
    R"(<PARAM id="compMix" value="0.25"/><PARAM id="input" value="12.0"/><PARAM id="output" value="0.0"/>)";

juce::MemoryBlock blockOf (const std::string& xml)
{
    const auto text = R"(<?xml version="1.0" encoding="UTF-8"?> )" + xml;
    juce::MemoryBlock block;
    const auto length = static_cast<juce::uint32> (text.size());
    const char header[]{ 'V', 'C', '2', '!' };
    block.append (header, 4);
    for (int shift = 0; shift < 32; shift += 8)
    {
        const auto byte = static_cast<char> ((length >> shift) & 0xff);
        block.append (&byte, 1);
    }
    block.append (text.data(), text.size());
    block.append ("", 1);
    return block;
}

/** 9,994 attributes on the root, named prefix0 ... prefix9993, and the three parameters. */
std::string manyRootAttributes (const std::string& prefix)
{
    std::string xml = "<PARAMETERS";
    for (int i = 0; i < 9994; ++i)
        xml += " " + prefix + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return xml + ">" + parameterChildren + "</PARAMETERS>";
}

void restoreEachTime (benchmark::State& state, const std::function<std::string (int)>& xmlFor)
{
    Processor processor;
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto block = blockOf (xmlFor (round++));
        state.ResumeTiming();
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    state.SetBytesProcessed (0);
}

void restoreSame (benchmark::State& state, const std::string& xml)
{
    const auto block = blockOf (xml);
    Processor processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    state.counters["bytes"] = static_cast<double> (block.getSize());
}

/** The most elements the screen lets through, each a PARAM naming a parameter. */
std::string manyParameterChildren()
{
    std::string xml = "<PARAMETERS>";
    for (int i = 0; i < 4997; ++i)
        xml += R"(<PARAM id="input" value=")" + std::to_string (i % 30) + ".0\"/>";
    return xml + parameterChildren + "</PARAMETERS>";
}

std::string manyEmptyChildren()
{
    std::string xml = "<PARAMETERS>";
    for (int i = 0; i < 9996; ++i)
        xml += "<PARAM/>";
    return xml + parameterChildren + "</PARAMETERS>";
}

std::string repeatedValues()
{
    std::string xml = R"(<PARAMETERS><PARAM id="input")";
    for (int i = 0; i < 9992; ++i)
        xml += " value=\"" + std::to_string (i % 30) + "\"";
    return xml + "/>" + parameterChildren + "</PARAMETERS>";
}

/** Text of the size given, as one attribute value of references (each "&#x1F600;", which the
    parser appends one by one) or of plain letters. */
std::string longValue (size_t bytes, bool references)
{
    std::string xml = R"(<PARAMETERS note=")";
    if (references)
        for (size_t i = 0; i < bytes / 9; ++i)
            xml += "&#x1F600;";
    else
        xml += std::string (bytes, 'x');
    return xml + "\">" + parameterChildren + "</PARAMETERS>";
}

std::string deepestNesting()
{
    std::string xml = "<PARAMETERS>";
    for (int i = 0; i < 126; ++i)
        xml += "<n>";
    for (int i = 0; i < 126; ++i)
        xml += "</n>";
    return xml + parameterChildren + "</PARAMETERS>";
}
} // namespace

void registerStateRestoreBenchmarks()
{
    const auto unit = benchmark::kMillisecond;
    benchmark::RegisterBenchmark ("restore/9,994 root attributes, same names", restoreSame, manyRootAttributes ("a"))
        ->Unit (unit);
    benchmark::RegisterBenchmark ("restore/9,994 root attributes, names never seen before", restoreEachTime,
                                  [] (int round) { return manyRootAttributes ("n" + std::to_string (round) + "_"); })
        ->Unit (unit)
        ->Iterations (20);
    benchmark::RegisterBenchmark ("restore/5,000 PARAM elements", restoreSame, manyParameterChildren())->Unit (unit);
    benchmark::RegisterBenchmark ("restore/9,999 empty elements", restoreSame, manyEmptyChildren())->Unit (unit);
    benchmark::RegisterBenchmark ("restore/9,992 repeated value attributes", restoreSame, repeatedValues())
        ->Unit (unit);
    benchmark::RegisterBenchmark ("restore/1 MiB attribute value", restoreSame,
                                  longValue ((size_t{ 1 } << 20) - 200, false))
        ->Unit (unit);
    benchmark::RegisterBenchmark ("restore/4 MiB attribute value", restoreSame, longValue (size_t{ 4 } << 20, false))
        ->Unit (unit);
    benchmark::RegisterBenchmark ("restore/2 KiB of references", restoreSame, longValue (2048, true))->Unit (unit);
    benchmark::RegisterBenchmark ("restore/6 KiB of references", restoreSame, longValue (6144, true))->Unit (unit);
    benchmark::RegisterBenchmark ("restore/3.6 MB of references", restoreSame, longValue (3600000, true))->Unit (unit);
    benchmark::RegisterBenchmark ("restore/126 levels of nesting", restoreSame, deepestNesting())->Unit (unit);
}
