// quillmere_boundary_dump BUNDLE: everything a host learns from the plug-in through the VST 3
// interfaces, as text that is the same byte for byte whenever the host would see the same: the
// factory and its class records, the buses, the parameters and their texts, units and programs,
// the stored blocks after a few settings (hex), and a hash of the audio of a fixed signal through
// a few settings, mono and stereo, in 32-bit floats.
//
// The tests run it on two bundles of the same source, built on different JUCE versions, and
// compare the two dumps (tests/host/CompareDumps.cmake).

#include "Vst3Host.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

using namespace testhost;
using namespace Steinberg;

namespace
{
using Bytes = std::vector<uint8_t>;

// Two lower-case digits per byte, high half first, in memory order: the byte 10 gives "0a". A size
// of zero reads nothing and gives an empty text.
std::string hex (const void* data, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = static_cast<const uint8_t*> (data)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string hex (const Bytes& bytes) { return hex (bytes.data(), bytes.size()); }

/** A double as the host reads it: every bit, then the value for a reader. */
std::string number (double value)
{
    // The bits come first because two doubles may differ only there, as 0.0 and -0.0 do in sign.
    // 0.5 prints as "3fe0000000000000 (0.5)". 64 characters hold the longest case: 16 digits, the
    // brackets and at most 24 characters of %.17g.
    char text[64];
    uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    std::snprintf (text, sizeof (text), "%016" PRIx64 " (%.17g)", bits, value);
    return text;
}

/** A fixed-size C string field, read only up to its size. */
template <size_t size>
std::string field (const char (&text)[size])
{
    // strnlen stops at the array's end, so a field filled to its last character, with no
    // terminator, is still read within bounds.
    return std::string (text, strnlen (text, size));
}

template <size_t size>
std::string field (const Vst::TChar (&text)[size])
{
    // One element more than the field, all zero at first. The copy fills only the first size
    // elements, so toUtf8 meets a terminator even when the field itself has none.
    Vst::TChar terminated[size + 1]{};
    std::memcpy (terminated, text, sizeof (text));
    return toUtf8 (terminated);
}

/** 64-bit FNV-1a over bytes. */
class Hash
{
public:
    // The state carries over between calls, so bytes added in several pieces give the same hash as
    // in one piece; only their order counts.
    void add (const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
        {
            // FNV-1a mixes the byte in before multiplying; swapping the two steps would give a
            // different hash (FNV-1). The product wraps modulo 2^64, which unsigned arithmetic
            // defines.
            value ^= static_cast<const uint8_t*> (data)[i];
            value *= 0x100000001b3ull;
        }
    }

    std::string text() const
    {
        // 16 digits, zero-padded, and the terminator.
        char out[17];
        std::snprintf (out, sizeof (out), "%016" PRIx64, value);
        return out;
    }

private:
    uint64_t value = 0xcbf29ce484222325ull;
};

// Every call into the plug-in is made before its answer is formatted: the operands of one +
// chain are evaluated in no fixed order.
void line (const std::string& text) { std::printf ("%s\n", text.c_str()); }

// The raw number rather than a name or a yes or no, so that two different refusals stay different
// in the dump.
std::string result (tresult r) { return std::to_string (r); }

//==============================================================================
/** The answer to getClassInfo2 or getClassInfoUnicode and the class record it filled in (the
    two records name their fields alike). */
template <typename ClassInfo>
std::string classRecord (tresult answer, const ClassInfo& info)
{
    // The overloads of field sort out the character types: some texts are 8-bit in one record and
    // 16-bit in the other. The fields are printed whatever the answer was, so callers pass a
    // zeroed record to keep the text repeatable after a refusal.
    return result (answer) + " cid=" + hex (info.cid, sizeof (info.cid))
           + " cardinality=" + std::to_string (info.cardinality) + " category=" + field (info.category)
           + " name=" + field (info.name) + " classFlags=" + std::to_string (info.classFlags)
           + " subCategories=" + field (info.subCategories) + " vendor=" + field (info.vendor)
           + " version=" + field (info.version) + " sdkVersion=" + field (info.sdkVersion);
}

void dumpFactory (const Module& module)
{
    auto factory = module.factory();
    auto factory2 = factory.as<IPluginFactory2>();
    auto factory3 = factory.as<IPluginFactory3>();

    // Zeroed, as are the other records handed to the plug-in here: a field that a call leaves
    // alone then prints the same on every run instead of whatever was on the stack.
    PFactoryInfo info{};
    const auto answer = factory->getFactoryInfo (&info);
    line ("factory.getFactoryInfo " + result (answer) + " vendor=" + field (info.vendor) + " url=" + field (info.url)
          + " email=" + field (info.email) + " flags=" + std::to_string (info.flags));
    line (std::string ("factory interfaces: IPluginFactory2 ") + (factory2 ? "yes" : "no") + ", IPluginFactory3 "
          + (factory3 ? "yes" : "no"));

    const auto count = factory->countClasses();
    line ("factory.countClasses " + std::to_string (count));

    // Starts one below the valid range and ends one above it, so the answers to bad indices are
    // dumped too. With two classes the loop asks for -1, 0, 1 and 2.
    for (int32 index = -1; index <= count; ++index)
    {
        const auto prefix = "class " + std::to_string (index) + ": ";

        PClassInfo plain{};
        const auto plainResult = factory->getClassInfo (index, &plain);
        // A refused index gets its answer printed and nothing more; the extended records are asked
        // for only where the plain one was given.
        if (plainResult != kResultOk)
        {
            line (prefix + "getClassInfo " + result (plainResult));
            continue;
        }
        line (prefix + "getClassInfo cid=" + hex (plain.cid, sizeof (plain.cid))
              + " cardinality=" + std::to_string (plain.cardinality) + " category=" + field (plain.category)
              + " name=" + field (plain.name));

        if (factory2)
        {
            PClassInfo2 info2{};
            const auto answer2 = factory2->getClassInfo2 (index, &info2);
            line (prefix + "getClassInfo2 " + classRecord (answer2, info2));
        }

        if (factory3)
        {
            PClassInfoW infoW{};
            const auto answerW = factory3->getClassInfoUnicode (index, &infoW);
            line (prefix + "getClassInfoUnicode " + classRecord (answerW, infoW));
        }

        if (std::strcmp (plain.category, "Plugin Compatibility Class") == 0)
        {
            void* obj = nullptr;
            // Both ids go in as raw TUID bytes; FIDString is merely the pointer type that
            // createInstance takes for them, not a readable string.
            const auto created =
                factory->createInstance (reinterpret_cast<FIDString> (plain.cid),
                                         reinterpret_cast<FIDString> (IPluginCompatibility::iid.toTUID()), &obj);
            Ref<IPluginCompatibility> compatibility (static_cast<IPluginCompatibility*> (obj));
            line (prefix + "createInstance(IPluginCompatibility) " + result (created));
            // obj starts as null, so a class that could not be created leaves only its
            // createInstance answer in the dump.
            if (compatibility)
            {
                auto stream = makeStream();
                const auto answered = compatibility->getCompatibilityJSON (stream.get());
                const auto json = streamBytes (stream.get());
                // The JSON is printed as it stands, without escaping, so line breaks inside it
                // become line breaks in the dump.
                line (prefix + "getCompatibilityJSON " + result (answered) + " "
                      + std::string (json.begin(), json.end()));
            }
        }
    }
}

//==============================================================================
void dumpBuses (Instance& plugin)
{
    for (const auto type : { Vst::kAudio, Vst::kEvent })
        for (const auto direction : { Vst::kInput, Vst::kOutput })
        {
            const auto prefix = std::string (type == Vst::kAudio ? "audio" : "event")
                                + (direction == Vst::kInput ? " input" : " output");
            const auto count = plugin.component->getBusCount (type, direction);
            line (prefix + " buses " + std::to_string (count));
            for (int32 index = 0; index < count; ++index)
            {
                Vst::BusInfo bus{};
                const auto answer = plugin.component->getBusInfo (type, direction, index, bus);
                line (prefix + " bus " + std::to_string (index) + ": " + result (answer)
                      + " channels=" + std::to_string (bus.channelCount) + " name=" + field (bus.name)
                      + " busType=" + std::to_string (bus.busType) + " flags=" + std::to_string (bus.flags));
                // Speaker arrangements exist for audio buses only, and the processor answers for
                // them, while the bus records come from the component.
                if (type == Vst::kAudio)
                {
                    Vst::SpeakerArrangement arrangement = 0;
                    const auto got = plugin.processor->getBusArrangement (direction, index, arrangement);
                    line (prefix + " bus " + std::to_string (index) + " arrangement: " + result (got) + " "
                          + std::to_string (arrangement));
                }
            }
        }

    // The layouts it takes and refuses.
    using namespace Vst::SpeakerArr;
    const Vst::SpeakerArrangement layouts[][2] = {
        { kMono, kMono }, { kStereo, kStereo }, { kMono, kStereo }, { kStereo, kMono }, { k51, k51 }
    };
    for (const auto& layout : layouts)
    {
        // The call takes non-const pointers, so it gets copies, and the line below prints the
        // layout that was asked for. Each request meets whatever the earlier ones left behind, so
        // the order of the table is part of what the dump records.
        Vst::SpeakerArrangement in = layout[0], out = layout[1];
        const auto answer = plugin.processor->setBusArrangements (&in, 1, &out, 1);
        line ("setBusArrangements " + std::to_string (layout[0]) + " -> " + std::to_string (layout[1]) + ": "
              + result (answer));
    }

    const auto single = plugin.processor->canProcessSampleSize (Vst::kSample32);
    const auto doubled = plugin.processor->canProcessSampleSize (Vst::kSample64);
    line ("canProcessSampleSize 32: " + result (single) + ", 64: " + result (doubled));
    // Asked after the layout requests above, so the answers belong to the layout those left in
    // place.
    const auto latency = plugin.processor->getLatencySamples();
    const auto tail = plugin.processor->getTailSamples();
    line ("latency " + std::to_string (latency) + ", tail " + std::to_string (tail));

    TUID controllerId{};
    const auto answer = plugin.component->getControllerClassId (controllerId);
    line ("getControllerClassId " + result (answer) + " " + hex (controllerId, sizeof (controllerId)));
}

//==============================================================================
std::vector<Vst::ParamID> dumpParameters (Instance& plugin)
{
    // The ids keep the controller's index order. dumpStates and dumpAudio pick parameters by
    // position: 0 as input, 1 as mix, 2 as output and 3 as bypass.
    std::vector<Vst::ParamID> ids;
    const auto count = plugin.controller->getParameterCount();
    line ("parameters " + std::to_string (count));

    for (int32 index = 0; index < count; ++index)
    {
        Vst::ParameterInfo info{};
        const auto answer = plugin.controller->getParameterInfo (index, info);
        const auto prefix = "parameter " + std::to_string (index) + ": ";
        line (prefix + result (answer) + " id=" + std::to_string (info.id) + " title=" + field (info.title)
              + " shortTitle=" + field (info.shortTitle) + " units=" + field (info.units)
              + " stepCount=" + std::to_string (info.stepCount) + " default=" + number (info.defaultNormalizedValue)
              + " unitId=" + std::to_string (info.unitId) + " flags=" + std::to_string (info.flags));
        // Added even when the record was refused, so that a position in ids stays equal to the
        // parameter's index.
        ids.push_back (info.id);

        line (prefix + "now " + number (plugin.controller->getParamNormalized (info.id)));
        // Both ends of the normalized range and points between them, some of them off any round
        // step, to show how texts are rounded and how stepped parameters snap.
        for (const double value : { 0.0, 0.123, 0.25, 0.5, 0.75, 0.999, 1.0 })
        {
            Vst::String128 text{};
            const auto got = plugin.controller->getParamStringByValue (info.id, value, text);
            const auto plain = plugin.controller->normalizedParamToPlain (info.id, value);
            line (prefix + "value " + number (value) + " -> " + result (got) + " \"" + toUtf8 (text) + "\" plain "
                  + number (plain));
            // Sends the text just received back through the parser. The printed number may differ
            // from the value above, since the text holds only the digits shown; that loss is part
            // of the dump.
            if (got == kResultOk)
            {
                // Outside the normalized range of 0 to 1, so a parser that leaves it untouched
                // shows up as -1.
                Vst::ParamValue back = -1.0;
                const auto parsed = plugin.controller->getParamValueByString (info.id, text, back);
                line (prefix + "  text back -> " + result (parsed) + " " + number (back));
            }
        }
    }
    return ids;
}

void dumpUnits (Instance& plugin)
{
    // The interface is optional, so its absence is a dump line of its own and not an error.
    auto units = plugin.controller.as<Vst::IUnitInfo>();
    if (!units)
    {
        line ("IUnitInfo: none");
        return;
    }
    const auto unitCount = units->getUnitCount();
    line ("units " + std::to_string (unitCount));
    for (int32 index = 0; index < unitCount; ++index)
    {
        Vst::UnitInfo info{};
        const auto answer = units->getUnitInfo (index, info);
        line ("unit " + std::to_string (index) + ": " + result (answer) + " id=" + std::to_string (info.id)
              + " parent=" + std::to_string (info.parentUnitId) + " name=" + field (info.name)
              + " programList=" + std::to_string (info.programListId));
    }

    const auto listCount = units->getProgramListCount();
    line ("program lists " + std::to_string (listCount));
    for (int32 index = 0; index < listCount; ++index)
    {
        Vst::ProgramListInfo list{};
        const auto answer = units->getProgramListInfo (index, list);
        line ("program list " + std::to_string (index) + ": " + result (answer) + " id=" + std::to_string (list.id)
              + " name=" + field (list.name) + " programs=" + std::to_string (list.programCount));
        // Names are looked up by the list's id, not by its index. A refused list whose record
        // stays zeroed has a program count of 0, so the loop is skipped.
        for (int32 program = 0; program < list.programCount; ++program)
        {
            Vst::String128 name{};
            const auto named = units->getProgramName (list.id, program, name);
            line ("  program " + std::to_string (program) + ": " + result (named) + " " + toUtf8 (name));
        }
    }
    line ("selected unit " + std::to_string (units->getSelectedUnit()));
}

//==============================================================================
/** Hands the component the parameter changes in a call of one sample, as hosts deliver them. */
void apply (Instance& plugin, const std::vector<std::pair<Vst::ParamID, double>>& settings)
{
    // The plug-in must be active already, because the changes travel with a process call.
    ParameterChanges changes;
    for (const auto& [id, value] : settings)
    {
        changes.add (id, 0, value);
        // The controller is told as well: in VST 3 the component and the controller are separate
        // objects, and the host keeps the two in step.
        plugin.controller->setParamNormalized (id, value);
    }
    // One silent sample on two channels, just enough for the component to take the changes at
    // offset 0.
    std::vector<std::vector<float>> channels (2, std::vector<float> (1, 0.0f));
    plugin.process (channels, &changes);
}

Bytes componentState (Instance& plugin) { return plugin.getState(); }

Bytes controllerState (Instance& plugin)
{
    // A controller that writes nothing gives an empty block, which prints as an empty text.
    auto stream = makeStream();
    plugin.controller->getState (stream.get());
    return streamBytes (stream.get());
}

void dumpStates (const Module& module, const std::vector<Vst::ParamID>& ids)
{
    // An instance of its own, so nothing dumpBuses or dumpParameters did to theirs reaches the
    // state shown as new.
    Instance plugin (module);
    plugin.activate (48000.0, 512);

    // Prints both stored blocks and then each parameter as the controller reports it, so a
    // difference in the bytes can be set against the values.
    const auto show = [&] (const std::string& when)
    {
        line ("component state " + when + ": " + hex (componentState (plugin)));
        line ("controller state " + when + ": " + hex (controllerState (plugin)));
        for (const auto id : ids)
            line ("  parameter " + std::to_string (id) + " " + number (plugin.controller->getParamNormalized (id)));
    };

    show ("new");
    // The steps below index ids up to 3; with fewer parameters the dump ends at the new state.
    if (ids.size() < 4)
        return;

    // The settings add up on one instance: input is still 0.4 when mix and output change in the
    // next step.
    apply (plugin, { { ids[0], 0.4 } });
    show ("input 0.4");
    apply (plugin, { { ids[1], 0.25 }, { ids[2], 0.8 } });
    show ("mix 0.25, output 0.8");
    apply (plugin, { { ids[0], 1.0 }, { ids[1], 0.0 }, { ids[2], 0.0 } });
    show ("input 1, mix 0, output 0");
    apply (plugin, { { ids[3], 1.0 } });
    show ("bypassed");

    // A stored block restored into a new instance comes back as the same bytes.
    const auto stored = componentState (plugin);
    // This instance gets no parameter changes, so what it stores comes from setState or from its
    // own defaults.
    Instance fresh (module);
    const auto restored = fresh.setState (stored);
    line ("setState into a new instance " + result (restored) + ", stored again: " + hex (componentState (fresh)));
}

//==============================================================================
/** A fixed signal, the same on every run: two tones and a little noise from a fixed sequence,
    each channel its own. */
float signalSample (int channel, int64_t index)
{
    // Everything depends on the absolute index alone, so the signal is the same however it is cut
    // into blocks.
    const auto t = static_cast<double> (index) / 48000.0;
    // One generator step taken from the index itself, with no state kept between calls. Index 0
    // gives 12345 on channel 0 and 13322 on channel 1.
    const auto lcg =
        static_cast<uint32_t> ((static_cast<uint64_t> (index) * 1103515245u + 12345u + 977u * channel) & 0x7fffffffu);
    // The remainder runs from 0 to 2000, so the noise spans -1 to 1: 12345 leaves 339, which
    // becomes -0.661.
    const auto noise = static_cast<double> (lcg % 2001u) / 1000.0 - 1.0;
    // The low tone is 220 Hz on channel 0 and 330 Hz on channel 1. The weights sum to 0.87, so the
    // signal stays below full scale.
    return static_cast<float> (0.6 * std::sin (2.0 * 3.14159265358979 * (220.0 + 110.0 * channel) * t)
                               + 0.25 * std::sin (2.0 * 3.14159265358979 * 3150.0 * t) + 0.02 * noise);
}

void dumpAudio (const Module& module, const std::vector<Vst::ParamID>& ids, int numChannels)
{
    const auto prefix = std::string (numChannels == 1 ? "mono" : "stereo");
    Instance plugin (module);
    const auto activated = plugin.activate (48000.0, 512, numChannels);
    line (prefix + " activate " + (activated ? "ok" : "refused"));
    // The table below reads ids up to 3, so this check has to come before it is built.
    if (ids.size() < 4)
        return;

    struct Setting
    {
        const char* name;
        std::vector<std::pair<Vst::ParamID, double>> changes;
        // The sample within the setting's first block at which its changes take effect.
        int changeOffset;
    };
    // One instance runs through all of these in order, so earlier changes stay in force: mix is
    // still 0.3 while bypassed, until the last entry sets it to 1.
    const std::vector<Setting> settings = {
        { "defaults", {}, 0 },
        { "input 0.5", { { ids[0], 0.5 } }, 0 },
        { "mix 0.3 at sample 200", { { ids[1], 0.3 } }, 200 },
        { "input 1, output 0.6", { { ids[0], 1.0 }, { ids[2], 0.6 } }, 37 },
        { "bypassed", { { ids[3], 1.0 } }, 0 },
        { "back, mix 1", { { ids[3], 0.0 }, { ids[1], 1.0 } }, 0 },
    };

    // Blocks of uneven sizes, up to the maximum, separate input and output buffers.
    const int blockSizes[] = { 512, 100, 512, 1, 300, 512, 64 };
    // Never reset between settings. The seven blocks add up to 2001 samples, so the second setting
    // starts at sample 2001 and the signal runs on without a jump.
    int64_t position = 0;
    for (const auto& setting : settings)
    {
        // A fresh hash for each setting, so a difference between two dumps points to the setting
        // where it arose.
        Hash hash;
        int changed = 0;
        tresult worst = kResultOk;
        for (const auto blockSize : blockSizes)
        {
            std::vector<std::vector<float>> in (numChannels, std::vector<float> (blockSize));
            // Zeroed, so samples the plug-in does not write still hash the same on every run.
            std::vector<std::vector<float>> out (numChannels, std::vector<float> (blockSize, 0.0f));
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    in[channel][i] = signalSample (channel, position + i);

            ParameterChanges changes;
            // Only the first block of a setting carries its changes; the later ones pass an empty
            // list. The offset is kept inside the block: 200 stays 200 in 512 samples, but would
            // become 99 if a block of 100 came first.
            if (changed == 0)
                for (const auto& [id, value] : setting.changes)
                    changes.add (id, std::min (setting.changeOffset, blockSize - 1), value);
            ++changed;

            const auto answer = plugin.process (in, out, &changes);
            // Keeps the last answer that was not kResultOk, so one failed block still shows after
            // later ones succeed.
            if (answer != kResultOk)
                worst = answer;
            // Hashes the raw floats, one whole channel after the other, so a change in the last
            // bit of one sample alters the result.
            for (const auto& channel : out)
                hash.add (channel.data(), channel.size() * sizeof (float));
            position += blockSize;
        }
        line (prefix + " " + setting.name + ": process " + result (worst) + ", audio " + hash.text());
    }
}
} // namespace

// Exits with 0 after a full dump, 1 on an exception and 2 on wrong usage. A call the plug-in
// refuses is only text in the dump and does not change the exit code.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE\n", argv[0]);
        return 2;
    }

    try
    {
        // Declared before every instance, so it is destroyed after them and the plug-in's code
        // stays loaded while they exist.
        Module module (argv[1]);
        dumpFactory (module);

        // Outlives the block below: the ids are kept, while the instance they came from is gone
        // before the later steps create their own.
        std::vector<Vst::ParamID> ids;
        {
            Instance plugin (module);
            dumpBuses (plugin);
            ids = dumpParameters (plugin);
            dumpUnits (plugin);
        }
        dumpStates (module, ids);
        dumpAudio (module, ids, 1);
        dumpAudio (module, ids, 2);
    }
    catch (const std::exception& e)
    {
        // Pushes out the lines dumped so far before the message, so that the two appear in order
        // where both streams go to one place.
        std::fflush (stdout);
        std::fprintf (stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
