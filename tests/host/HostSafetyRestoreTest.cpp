// Restores of blocks that bring thousands of names never seen before, through the built bundle:
// the names the saved state cannot hold never reach JUCE's parser, which would keep every one
// for the life of the process.

#include "HostSafetyChild.h"
#include "StoredBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

using namespace testhost;
using namespace hostsafety;
using namespace Steinberg;

namespace
{
using testhost::blocks::Bytes;
using testhost::blocks::operator+;

constexpr Vst::ParamID mixId = 950464717;

/** The process's resident memory in KiB. */
long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

/** A stored block of the processor's XML and the client's trailer of a block the plug-in stored. */
Bytes withProcessorXml (const std::string& xml, const Bytes& stored)
{
    return blocks::processorBlock (xml)
           + Bytes (stored.begin() + static_cast<std::ptrdiff_t> (blocks::processorPart (stored).size()), stored.end());
}

/** A stored block of the processor part of stored and a trailer around the tree given. */
Bytes withTrailerTree (const Bytes& stored, const Bytes& tree)
{
    return blocks::withTrailer (blocks::processorPart (stored), tree);
}

/** A trailer tree of the client's type with count properties of the names given (a boolean
    each), and no children. */
Bytes trailerWithProperties (int count, const std::function<std::string (int)>& nameOf)
{
    auto tree = blocks::name (blocks::trailerMagic) + blocks::compressedInt (count);
    for (int i = 0; i < count; ++i)
        tree = std::move (tree) + blocks::name (nameOf (i).c_str()) + Bytes{ 0x01, 0x01, 0x03 }; // false
    return tree + blocks::compressedInt (0);                                                     // no children
}

/** 9,990 attributes on the root, all named for this round only, and the three parameters. */
std::string namesNeverSeen (int round, double mix)
{
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS)";
    for (int i = 0; i < 9990; ++i)
        xml += " r" + std::to_string (round) + "_" + std::to_string (i) + "=\"1\"";
    return xml + R"(><PARAM id="compMix" value=")" + std::to_string (mix)
           + R"("/><PARAM id="input" value="12.0"/><PARAM id="output" value="0.0"/></PARAMETERS>)";
}
} // namespace

// 1,000 restores, each of 9,990 attribute names never seen before: every restore takes effect,
// and the process's memory grows by less than 1 MiB over them.
TEST (HostSafetyRestore, NamesNeverSeenBeforeDoNotGrowMemory)
{
    const auto failure = onNewInstance (
        [] (Instance& plugin)
        {
            const auto stored = plugin.getState();

            Checks checks;
            const auto restore = [&] (int round)
            {
                const auto mix = (round % 10) / 10.0;
                const auto block = withProcessorXml (namesNeverSeen (round, mix), stored);
                checks.expect (plugin.setState (block) == kResultOk, "round " + std::to_string (round) + " refused");
                plugin.syncControllerState();
                if (std::abs (plugin.controllerValue (mixId) - mix) > 1e-6)
                    checks.expect (false, "round " + std::to_string (round) + " did not restore the mix");
            };

            // The first rounds settle the heap.
            for (int round = 0; round < 20; ++round)
                restore (round);
            const auto before = residentKiB();
            for (int round = 20; round < 1020; ++round)
                restore (round);
            const auto growth = residentKiB() - before;

            std::cout << "Resident memory over 1,000 restores of new names: " << before << " KiB, then "
                      << before + growth << " KiB (" << growth << " KiB more)" << std::endl;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            // The sanitizer keeps freed memory in quarantine: the figure says nothing here.
            (void) growth;
#else
            checks.expect (growth < 1024, "memory grew by " + std::to_string (growth) + " KiB");
#endif
            return checks.failures;
        },
        300);
    EXPECT_EQ (failure, "");
}

// Trailers far richer than the client's (one tree, one property): thousands of properties, which
// JUCE looks up one by one among those before them, or names never seen before, which JUCE keeps.
// Refused, the state as it was; the client's own trailer, with one more name, still restores.
TEST (HostSafetyRestore, TrailersOfManyPropertiesOrNamesAreRefused)
{
    const auto failure = onNewInstance (
        [] (Instance& plugin)
        {
            const auto stored = plugin.getState();

            Checks checks;
            const std::pair<const char*, Bytes> refused[]{
                { "20,000 properties of one name",
                  trailerWithProperties (20000, [] (int) { return std::string ("Bypass"); }) },
                { "12 names never seen before",
                  trailerWithProperties (12, [] (int i) { return "never" + std::to_string (i); }) },
            };
            for (const auto& [name, tree] : refused)
            {
                const auto result = plugin.setState (withTrailerTree (stored, tree));
                checks.expect (result == kResultFalse, std::string (name) + " answered " + std::to_string (result));
                checks.expect (plugin.getState() == stored, std::string (name) + " changed the state");
            }

            const auto sound =
                trailerWithProperties (2, [] (int i) { return std::string (i == 0 ? "Bypass" : "extra"); });
            checks.expect (plugin.setState (withTrailerTree (stored, sound)) == kResultOk, "a sound trailer refused");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}
