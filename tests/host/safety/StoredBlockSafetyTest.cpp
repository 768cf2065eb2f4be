// Stored blocks from careless and hostile hosts, through the built bundle: trailers that nest
// deep or declare more than they hold, streams of every legal shape, and blocks the plug-in keeps
// or mends as it restores them.

#include "HostSafety.h"

namespace testhost::safety
{
namespace
{
/** A trailer tree whose Bypass holds an array of arrays, depth levels deep, around a true. */
Bytes nestedBypassArrays (int depth)
{
    auto tree = bypassHead();
    for (int i = 0; i < depth; ++i)
        tree = tree + compressedInt (1) + Bytes{ 0x07 } + compressedInt (1); // an array of one element
    return tree + compressedInt (1) + Bytes{ 0x02 } + compressedInt (0);
}

/** A trailer tree whose Bypass is a value of the marker given that declares count items or
    bytes, followed by only a few bytes. */
Bytes bypassDeclaring (uint8_t marker, uint32_t count)
{
    auto tree = bypassHead();
    if (marker == 0x07)
        tree = tree + compressedInt (1) + Bytes{ 0x07 } + compressedInt (count);
    else
        tree = tree + compressedInt (count) + Bytes{ marker };
    return tree + Bytes (200, 0x01);
}

Bytes declaringProperties (uint32_t count) { return name (trailerMagic) + compressedInt (count); }

struct TrailerCase
{
    const char* name;
    std::function<Bytes()> tree;
    bool accepted;
};

// Damaged or oversized trailers: refused, the current state kept, and no crash, hang, runaway
// memory or escaped exception on the way. A sound trailer still restores.
TEST_F (HostSafety, StoredBlockTrailersAreScreenedBeforeTheyAreRead)
{
    const TrailerCase cases[]{
        { "children nested 40,000 deep", [] { return nestedChildren (40000); }, false },
        { "Bypass arrays nested 40,000 deep", [] { return nestedBypassArrays (40000); }, false },
        { "Bypass array declaring 2^31-1 elements", [] { return bypassDeclaring (0x07, 0x7fffffff); }, false },
        { "2^31-1 properties declared", [] { return declaringProperties (0x7fffffff); }, false },
        { "binary value declaring 2 GiB", [] { return bypassDeclaring (0x08, 0x7fffffff); }, false },
        { "string value longer than the tree", [] { return bypassDeclaring (0x05, 100000); }, false },
        { "children nested 40 deep", [] { return nestedChildren (40); }, true },
        { "sound tree with Bypass on and a child", soundTree, true },
    };

    for (const auto& c : cases)
    {
        const auto failure = runInChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                const auto before = storedBlock (plugin);
                const auto block = withTrailer (processorPart (before), c.tree());
                Instance fresh (module);
                const auto untouched = fresh.getState();

                Checks checks;
                const auto result = fresh.setState (block);
                if (c.accepted)
                {
                    checks.expect (result == kResultOk, "sound block refused");
                    checks.expect (processorPart (fresh.getState()) == processorPart (before), "state not restored");
                }
                else
                {
                    checks.expect (result == kResultFalse, "damaged block not refused");
                    checks.expect (fresh.getState() == untouched, "state changed by a refused block");
                }
                return checks.failures;
            },
            60);
        EXPECT_EQ (failure, "") << c.name;
    }
}

struct StreamCase
{
    const char* name;
    int32 maxPerRead;
    int reportedSizeDivisor; // 0: no ISizeableStream; 1: true size; 2: half of it
    bool seeksToEnd;
    bool seeks = true;

    /** The stream's behaviour over a block of the size given. */
    StreamBehaviour behaviour (int64 size) const
    {
        StreamBehaviour b;
        b.maxBytesPerRead = maxPerRead;
        b.sizeable = reportedSizeDivisor != 0;
        b.reportedSizeDelta = reportedSizeDivisor == 0 ? 0 : size / reportedSizeDivisor - size;
        b.canSeek = seeks;
        b.canSeekToEnd = seeksToEnd;
        b.failWrites = true;
        return b;
    }
};

// Streams that are legal but unlike a plain memory block: the whole block still restores, and a
// damaged block is refused whatever the stream does.
TEST_F (HostSafety, StoredBlocksRestoreFromStreamsOfEveryShape)
{
    const StreamCase cases[]{
        { "64 bytes per read", 64, 1, true },
        { "1 byte per read", 1, 1, true },
        { "size reported as half", 1 << 30, 2, true },
        { "size reported as half, 100 bytes per read", 100, 2, true },
        { "no size, 7 bytes per read", 7, 0, true },
        { "seek to the end not implemented", 1 << 30, 1, false },
        { "no seek at all, 64 bytes per read", 64, 0, false, false },
    };

    for (const auto& c : cases)
    {
        const auto failure = runInChild (
            [&]
            {
                Module module (bundlePath());
                Instance source (module);
                const auto stored = storedBlock (source);
                const auto size = static_cast<int64> (stored.size());

                Checks checks;
                Instance restored (module);
                Ref<HostStream> stream (new HostStream (stored, c.behaviour (size)));
                checks.expect (restored.component->setState (stream.get()) == kResultOk,
                               "setState refused a good block");
                checks.expect (restored.getState() == stored, "state not restored");

                const auto damaged = withOverlongTrailer (stored);
                Instance guarded (module);
                const auto untouched = guarded.getState();
                Ref<HostStream> bad (new HostStream (damaged, c.behaviour (size)));
                checks.expect (guarded.component->setState (bad.get()) == kResultFalse, "damaged block taken");
                checks.expect (guarded.getState() == untouched, "state changed by a damaged block");
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << c.name;
    }
}

// A state of 10,000 attributes, nearly all on its root, which the plug-in keeps but does not read: kept, and every save
// gives exactly the bytes the first save gave. (How long a save takes is measured by the
// benchmarks.)
TEST_F (HostSafety, StateWithThousandsOfAttributesSavesTheSameBytesEveryTime)
{
    const auto failure = hostsafety::onNewInstance (
        [] (Instance& plugin)
        {
            const auto stored = storedBlock (plugin);

            std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS)";
            for (int i = 0; i < 9994; ++i)
                xml += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
            xml +=
                R"(><PARAM id="compMix" value="0.25"/><PARAM id="input" value="12.0"/><PARAM id="output" value="0.0"/></PARAMETERS>)";
            const auto block = withProcessorXml (xml, stored);

            Checks checks;
            checks.expect (plugin.setState (block) == kResultOk, "block refused");
            const auto first = plugin.getState();
            // The first names the state can hold besides its own are kept; the rest are left out.
            checks.expect (containsText (first, "a7=\"7\""), "attributes not kept");
            checks.expect (!containsText (first, "a8=\"8\""), "more attributes kept than the state holds");
            for (int i = 0; i < 3; ++i)
                checks.expect (plugin.getState() == first, "a later save differs");

            // A change after it is saved, and saved alike again.
            ParameterChanges changes;
            changes.add (mixId, 0, 0.75);
            std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.0f));
            plugin.process (audio, &changes);
            const auto changed = plugin.getState();
            checks.expect (changed != first && containsText (changed, "a7=\"7\""), "change not saved");
            checks.expect (plugin.getState() == changed, "a later save differs after a change");
            return checks.failures;
        });
    EXPECT_EQ (failure, "");
}

// A block whose element for one control is damaged (a misspelt value attribute, a misspelt
// element name) still restores, and every save afterwards carries a value for every control.
TEST_F (HostSafety, EverySaveAfterADamagedBlockCarriesEveryControl)
{
    const char* const damagedParams[]{
        R"(<PARAM id="compMix" value="0.25"/><PARAM id="input" value="12.0"/><PARAM id="output" vahue="0.0"/>)",
        R"(<PARAM id="compMix" value="0.25"/><PArAM id="input" valud="0.0"/><PARAM id="output" value="-3.0"/>)",
    };

    for (const auto* params : damagedParams)
    {
        const auto failure = runInChild (
            [&]
            {
                Module module (bundlePath());
                Instance plugin (module);
                const auto stored = storedBlock (plugin);

                const std::string xml =
                    std::string (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>)") + params + "</PARAMETERS>";
                const auto block = withProcessorXml (xml, stored);

                Checks checks;
                checks.expect (plugin.setState (block) == kResultOk, "block refused");
                const auto saved = plugin.getState();
                for (const auto* id : { "compMix", "input", "output" })
                {
                    const auto text = std::string (saved.begin(), saved.end());
                    const auto at = text.find (std::string ("<PARAM id=\"") + id + "\"");
                    checks.expect (at != std::string::npos && text.find ("value=", at) < text.find ("/>", at),
                                   std::string ("the save carries no value for ") + id);
                }

                // And the save restores as itself.
                Instance again (module);
                checks.expect (again.setState (saved) == kResultOk && again.getState() == saved,
                               "the save does not round-trip");
                return checks.failures;
            });
        EXPECT_EQ (failure, "") << params;
    }
}
} // namespace
} // namespace testhost::safety
