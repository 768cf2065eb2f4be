#pragma once

// What the host-safety suites share. Each case runs in a child process that loads the bundle
// itself (testhost::runInChild), so a crash, an escaped exception or a hang is that case
// failing, not the end of the suite; the child's checks come back as text.

#include "../HostSafetyChild.h"
#include "ChildProcess.h"
#include "HostObjects.h"
#include "PluginFacts.h"
#include "StoredBlocks.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testhost::safety
{
using namespace Steinberg;
using namespace testhost::blocks;
using Checks = ChildChecks;

/** The suite of every host-safety case (one fixture type for all the files). */
class HostSafety : public ::testing::Test
{
};

/** A valid stored block: input at 12 dB, mix 0.25, then the client's trailer with Bypass off. */
inline Bytes storedBlock (Instance& plugin)
{
    ParameterChanges changes;
    changes.add (inputId, 0, 12.0 / 30.0);
    changes.add (mixId, 0, 0.25);
    std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.0f));
    plugin.process (audio, &changes);
    return plugin.getState();
}

/** A block of the processor's XML, framed as the processor stores it, followed by the trailer
    of a block the plug-in stored. */
inline Bytes withProcessorXml (const std::string& xml, const Bytes& stored)
{
    return processorBlock (xml)
           + Bytes (stored.begin() + static_cast<std::ptrdiff_t> (processorPart (stored).size()), stored.end());
}

/** A sound trailer a little richer than the client writes: Bypass on, a nested child. */
inline Bytes soundTree()
{
    return bypassHead() + Bytes{ 0x01, 0x01, 0x02 } + compressedInt (1) + name ("child") + compressedInt (1)
           + name ("name") + Bytes{ 0x01, 0x06, 0x05 } + name ("text") + compressedInt (0);
}

/** A class identifier as the factory lists it. */
struct ClassId
{
    TUID cid{};
};

/** The identifier of the factory's last class of the category given; all zeros when it has none. */
inline ClassId classOfCategory (IPluginFactory& factory, const char* category)
{
    ClassId id;
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info{};
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
            std::memcpy (id.cid, info.cid, sizeof (TUID));
    }
    return id;
}

/** A new object of the factory's last class of the category given, not initialised; empty when
    the factory makes none. */
template <typename Interface>
Ref<Interface> createOfCategory (const Module& module, const char* category)
{
    auto factory = module.factory();
    const auto id = classOfCategory (*factory.get(), category);
    Interface* made = nullptr;
    if (factory->createInstance (id.cid, Interface::iid, reinterpret_cast<void**> (&made)) != kResultOk)
        return {};
    return Ref<Interface> (made);
}

/** The object's identity: what it answers for FUnknown. */
inline FUnknown* identityOf (FUnknown* object)
{
    FUnknown* identity = nullptr;
    if (object->queryInterface (FUnknown::iid, reinterpret_cast<void**> (&identity)) != kResultOk)
        return nullptr;
    identity->release();
    return identity;
}

inline bool containsText (const Bytes& bytes, const std::string& text)
{
    return std::search (bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

inline std::vector<Vst::TChar> utf16 (const std::string& text)
{
    std::vector<Vst::TChar> result (text.begin(), text.end());
    result.push_back (0);
    return result;
}

/** A host's call, or calls, on a fresh instance in a child of its own, noting what goes wrong in
    the checks it is handed. */
struct CallCase
{
    const char* name;
    std::function<void (Module&, Instance&, Checks&)> run;
};

/** Runs every case in a child of its own, each on a fresh instance of a freshly loaded module. */
template <size_t numCases>
void runCallCases (const CallCase (&cases)[numCases])
{
    for (const auto& c : cases)
    {
        const auto failure = runInChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                Checks checks;
                c.run (module, plugin, checks);
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << c.name;
    }
}
} // namespace testhost::safety
