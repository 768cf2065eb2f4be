// How hosts know the plug-in: factory, class records, compatibility answer, parameters and units,
// the stored block's bypass trailer, and the module's exported symbols. Every check goes through
// the built bundle, the way a host sees it; hosts keep these values in their projects.

#include "LoadedBundleTest.h"
#include "QuillmereIdentity.h"
#include "StoredBlocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace testhost;
using namespace Steinberg;

namespace
{
constexpr const char* pluginName = quillmere::identity::productName;
using testhost::blocks::trailerMagic;
using testhost::blocks::trailerMagicSize;

using ClassId = std::array<uint8_t, 16>;

using ClassWords = std::array<uint32, 4>;

/** A class identifier's four words from its 32 hex characters (as the build gives them); all
    zeros, which no class has, when the text is not one. */
ClassWords classWordsFromHex (const std::string& hex)
{
    ClassWords words{};
    if (hex.size() != 32 || hex.find_first_not_of ("0123456789abcdefABCDEF") != std::string::npos)
        return {};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint32> (std::stoul (hex.substr (i * 8, 8), nullptr, 16));
    return words;
}

/** The 16 bytes hosts store for an identifier: on Linux the four words big-endian; on Windows the
    SDK's COM-compatible order (word 1 little-endian, word 2 as its high and then its low half,
    each little-endian, words 3 and 4 big-endian). */
ClassId storedBytes (const ClassWords& w)
{
    const auto byte = [] (uint32 word, int shift) { return static_cast<uint8_t> (word >> shift); };
    ClassId id{};
    if constexpr (SMTG_OS_WINDOWS)
        id = { byte (w[0], 0),  byte (w[0], 8),  byte (w[0], 16), byte (w[0], 24), byte (w[1], 16), byte (w[1], 24),
               byte (w[1], 0),  byte (w[1], 8),  byte (w[2], 24), byte (w[2], 16), byte (w[2], 8),  byte (w[2], 0),
               byte (w[3], 24), byte (w[3], 16), byte (w[3], 8),  byte (w[3], 0) };
    else
        for (size_t i = 0; i < 16; ++i)
            id[i] = byte (w[i / 4], static_cast<int> (24 - 8 * (i % 4)));
    return id;
}

/** The class records hosts must find, in order, with the identifiers the build gives them, each
    as its four words and as the bytes stored on the platform under test. */
struct ExpectedClass
{
    const char* category;
    ClassWords words;
    const char* subCategories;

    ClassId cid() const { return storedBytes (words); }
};

const ExpectedClass expectedClasses[]{
    { "Audio Module Class", classWordsFromHex (quillmere::identity::componentClassId), "Fx" },
    { "Component Controller Class", classWordsFromHex (quillmere::identity::controllerClassId), "Fx" },
    { "Plugin Compatibility Class", classWordsFromHex (quillmere::identity::compatibilityClassId), "" },
};

ClassId toClassId (const TUID tuid)
{
    ClassId id{};
    std::memcpy (id.data(), tuid, id.size());
    return id;
}

/** The identifier read back as a FUID, the SDK's own reading of the platform's byte order. */
ClassWords toClassWords (const TUID tuid)
{
    const auto fuid = FUID::fromTUID (tuid);
    return { fuid.getLong1(), fuid.getLong2(), fuid.getLong3(), fuid.getLong4() };
}

class HostIdentity : public LoadedBundleTest
{
protected:
};

//==============================================================================
TEST_F (HostIdentity, FactoryNamesTheMakerAndAnswersInUnicode)
{
    auto factory = module->factory();
    ASSERT_TRUE (factory);

    PFactoryInfo info{};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, quillmere::identity::companyName);
    EXPECT_STREQ (info.url, quillmere::identity::companyWebsite) << "a bare host name, no scheme";
    EXPECT_STREQ (info.email, quillmere::identity::companyEmail);
    EXPECT_EQ (info.flags, 16);

    EXPECT_TRUE (factory.as<IPluginFactory2>());
    EXPECT_TRUE (factory.as<IPluginFactory3>());
}

TEST_F (HostIdentity, ListsExactlyThreeClassRecordsThroughEveryFactoryInterface)
{
    auto factory = module->factory();
    auto factory2 = factory.as<IPluginFactory2>();
    auto factory3 = factory.as<IPluginFactory3>();
    ASSERT_TRUE (factory2 && factory3);

    ASSERT_EQ (factory->countClasses(), 3);

    for (int32 index = 0; index < 3; ++index)
    {
        SCOPED_TRACE ("class " + std::to_string (index));
        const auto& expected = expectedClasses[index];

        PClassInfo info{};
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_EQ (toClassId (info.cid), expected.cid());
        EXPECT_EQ (toClassWords (info.cid), expected.words);
        EXPECT_STREQ (info.name, pluginName);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);

        PClassInfo2 info2{};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_EQ (toClassId (info2.cid), expected.cid());
        EXPECT_EQ (toClassWords (info2.cid), expected.words);
        EXPECT_STREQ (info2.name, pluginName);
        EXPECT_EQ (info2.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, expected.subCategories);
        EXPECT_STREQ (info2.vendor, quillmere::identity::companyName);
        EXPECT_STREQ (info2.version, quillmere::identity::version);
        EXPECT_STREQ (info2.sdkVersion, quillmere::identity::sdkVersion);

        PClassInfoW infoW{};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (toClassId (infoW.cid), expected.cid());
        EXPECT_EQ (toClassWords (infoW.cid), expected.words);
        EXPECT_EQ (toUtf8 (infoW.name), pluginName);
        EXPECT_EQ (infoW.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, expected.subCategories);
        EXPECT_EQ (toUtf8 (infoW.vendor), quillmere::identity::companyName);
        EXPECT_EQ (toUtf8 (infoW.version), quillmere::identity::version);
        EXPECT_EQ (toUtf8 (infoW.sdkVersion), quillmere::identity::sdkVersion);
    }

    for (const int32 outside : { -1, 3, 100 })
    {
        PClassInfo info{};
        PClassInfo2 info2{};
        PClassInfoW infoW{};
        EXPECT_NE (factory->getClassInfo (outside, &info), kResultOk) << outside;
        EXPECT_NE (factory2->getClassInfo2 (outside, &info2), kResultOk) << outside;
        EXPECT_NE (factory3->getClassInfoUnicode (outside, &infoW), kResultOk) << outside;
    }
}

// A host takes the bundle's classes from its moduleinfo.json or from the factory's compatibility
// class, and Steinberg's validator calls a bundle with both an error: the bundle carries none.
TEST_F (HostIdentity, BundleHasNoModuleInfoBesideTheCompatibilityClass)
{
    auto factory = module->factory();
    auto listsCompatibilityClass = false;
    for (int32 index = 0; index < factory->countClasses(); ++index)
    {
        PClassInfo info{};
        if (factory->getClassInfo (index, &info) == kResultOk)
            listsCompatibilityClass |= std::strcmp (info.category, expectedClasses[2].category) == 0;
    }
    ASSERT_TRUE (listsCompatibilityClass);

    const auto bundle = std::filesystem::u8path (bundlePath());
    ASSERT_TRUE (std::filesystem::is_directory (bundle / "Contents")) << bundle.u8string();
    const auto manifest = bundle / "Contents" / "Resources" / "moduleinfo.json";
    EXPECT_FALSE (std::filesystem::exists (manifest)) << manifest.u8string();
}

TEST_F (HostIdentity, EveryGetPluginFactoryCallGivesANewFactoryObject)
{
    auto first = module->factory();
    auto second = module->factory();
    ASSERT_TRUE (first && second);
    EXPECT_NE (first.get(), second.get());

    // Each object counts its own references: one for the caller, plus this addRef.
    EXPECT_EQ (first->addRef(), 2u);
    EXPECT_EQ (first->release(), 1u);

    // Releasing one leaves the other whole.
    first = {};
    ASSERT_EQ (second->countClasses(), 3);
    Instance plugin (*module);
    EXPECT_EQ (plugin.controller->getParameterCount(), 4);
}

TEST_F (HostIdentity, CreatesObjectsOnlyForItsClassesAndInterfaces)
{
    auto factory = module->factory();
    const auto& componentId = expectedClasses[0].cid();
    const auto& compatibilityId = expectedClasses[2].cid();

    auto create = [&] (const ClassId& cid, const FUID& iid) -> FUnknown*
    {
        void* obj = reinterpret_cast<void*> (1);
        const auto result = factory->createInstance (reinterpret_cast<FIDString> (cid.data()),
                                                     reinterpret_cast<FIDString> (iid.toTUID()), &obj);
        if (result != kResultOk)
        {
            EXPECT_EQ (obj, nullptr);
            return nullptr;
        }
        return static_cast<FUnknown*> (obj);
    };

    ClassId unknownId = componentId;
    unknownId[15] ^= 0xFF;
    EXPECT_EQ (create (unknownId, Vst::IComponent::iid), nullptr);
    EXPECT_EQ (create (compatibilityId, Vst::IComponent::iid), nullptr);
    EXPECT_EQ (create (componentId, IPluginCompatibility::iid), nullptr);

    for (const auto* iid : { &Vst::IComponent::iid, &Vst::IAudioProcessor::iid, &FUnknown::iid })
    {
        auto* object = create (componentId, *iid);
        ASSERT_NE (object, nullptr);
        object->release();
    }
}

TEST_F (HostIdentity, CompatibilityObjectAnswersTheEmptyJsonArray)
{
    auto factory = module->factory();
    const auto& compatibilityId = expectedClasses[2].cid();

    auto query = [&]
    {
        void* obj = nullptr;
        EXPECT_EQ (factory->createInstance (reinterpret_cast<FIDString> (compatibilityId.data()),
                                            reinterpret_cast<FIDString> (IPluginCompatibility::iid.toTUID()), &obj),
                   kResultOk);
        Ref<IPluginCompatibility> compatibility (static_cast<IPluginCompatibility*> (obj));
        if (!compatibility)
            return std::string ("<no object>");

        EXPECT_TRUE (compatibility.as<FUnknown>());
        EXPECT_EQ (compatibility->getCompatibilityJSON (nullptr), kInvalidArgument);

        auto stream = makeStream();
        EXPECT_EQ (compatibility->getCompatibilityJSON (stream.get()), kResultOk);
        const auto bytes = streamBytes (stream.get());
        return std::string (bytes.begin(), bytes.end());
    };

    // Before any instance exists, and while one is running: the answer and the instance are
    // undisturbed by the temporary processor behind the query.
    EXPECT_EQ (query(), "[]");

    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 64));
    std::vector<std::vector<float>> audio (2, std::vector<float> (64, 0.5f));
    ASSERT_EQ (plugin.process (audio), kResultOk);

    EXPECT_EQ (query(), "[]");

    std::vector<std::vector<float>> again (2, std::vector<float> (64, 0.5f));
    EXPECT_EQ (plugin.process (again), kResultOk);
    EXPECT_NE (again[0][63], 0.5f) << "the instance still saturates";
}

//==============================================================================
TEST_F (HostIdentity, HasOneRootUnitWithTheFactoryPresetsList)
{
    Instance plugin (*module);
    auto units = plugin.controller.as<Vst::IUnitInfo>();
    ASSERT_TRUE (units);

    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo unit{};
    ASSERT_EQ (units->getUnitInfo (0, unit), kResultOk);
    EXPECT_EQ (unit.id, Vst::kRootUnitId);
    EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (toUtf8 (unit.name), "Root Unit");
    constexpr Vst::ProgramListID presetsId = 1886548852; // 'prst'
    EXPECT_EQ (unit.programListId, presetsId);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list{};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.id, presetsId);
    EXPECT_EQ (toUtf8 (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);

    Vst::String128 programName{};
    ASSERT_EQ (units->getProgramName (presetsId, 0, programName), kResultOk);
    EXPECT_EQ (toUtf8 (programName), "");
}

TEST_F (HostIdentity, TakesNoMidiAndNoSixtyFourBitAudio)
{
    Instance plugin (*module);
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        EXPECT_EQ (plugin.component->getBusCount (Vst::kEvent, direction), 0);
        Vst::BusInfo info{};
        EXPECT_NE (plugin.component->getBusInfo (Vst::kEvent, direction, 0, info), kResultOk);
    }

    if (auto midi = plugin.controller.as<Vst::IMidiMapping>())
    {
        Vst::ParamID id = 0;
        EXPECT_NE (midi->getMidiControllerAssignment (0, 0, 1 /* modulation wheel */, id), kResultOk);
    }

    EXPECT_NE (plugin.processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
    EXPECT_NE (plugin.processor->setupProcessing (setup), kResultOk);
}

TEST_F (HostIdentity, RefusesArrangementsForBusesItDoesNotHave)
{
    Instance plugin (*module);
    Vst::SpeakerArrangement ins[]{ Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono };
    Vst::SpeakerArrangement outs[]{ Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono };

    EXPECT_EQ (plugin.processor->setBusArrangements (ins, 2, outs, 2), kResultFalse);
    EXPECT_EQ (plugin.processor->setBusArrangements (ins, 1, outs, 2), kResultFalse);
    EXPECT_EQ (plugin.processor->setBusArrangements (ins, 2, outs, 1), kResultFalse);

    Vst::SpeakerArrangement arrangement = 0;
    ASSERT_EQ (plugin.processor->getBusArrangement (Vst::kInput, 0, arrangement), kResultOk);
    EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo) << "a refused request changes nothing";

    EXPECT_EQ (plugin.processor->setBusArrangements (ins, 1, outs, 1), kResultTrue);
    ASSERT_EQ (plugin.processor->getBusArrangement (Vst::kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ (arrangement, Vst::SpeakerArr::kMono);
}

//==============================================================================
/** A stored block split into the processor's block and the client's trailer. */
struct StoredBlock
{
    std::vector<uint8_t> processorBlock, tree;
};

/** Splits off the trailer (8 zero bytes, tree, its 64-bit little-endian length, the 15 magic
    bytes); fails the test when the block does not end that way. */
StoredBlock splitTrailer (const std::vector<uint8_t>& block)
{
    StoredBlock parts;
    const auto size = block.size();
    EXPECT_GT (size, trailerMagicSize + 16);
    if (size <= trailerMagicSize + 16)
        return parts;

    EXPECT_EQ (std::string (block.end() - trailerMagicSize, block.end()), trailerMagic);

    uint64_t treeSize = 0;
    for (size_t i = 0; i < 8; ++i)
        treeSize |= uint64_t (block[size - trailerMagicSize - 8 + i]) << (8 * i);
    EXPECT_LE (treeSize + trailerMagicSize + 16, size);
    if (treeSize + trailerMagicSize + 16 > size)
        return parts;

    const auto treeStart = size - trailerMagicSize - 8 - treeSize;
    for (size_t i = treeStart - 8; i < treeStart; ++i)
        EXPECT_EQ (block[i], 0) << "the 8 zero bytes before the tree";

    parts.processorBlock.assign (block.begin(), block.begin() + static_cast<std::ptrdiff_t> (treeStart - 8));
    parts.tree.assign (block.begin() + static_cast<std::ptrdiff_t> (treeStart),
                       block.end() - static_cast<std::ptrdiff_t> (trailerMagicSize + 8));
    return parts;
}

/** JUCE's binary value-tree form of type "JUCEPrivateData" with the boolean "Bypass". */
std::vector<uint8_t> privateDataTree (bool bypass) { return testhost::blocks::bypassTree (bypass); }

void setBypass (Instance& plugin, bool on)
{
    ParameterChanges changes;
    changes.add (bypassId, 0, on ? 1.0 : 0.0);
    std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.0f));
    ASSERT_EQ (plugin.process (audio, &changes), kResultOk);
}

/** True when a block of 0.25 passes through untouched, as it does while bypassed. */
bool passesAudioThrough (Instance& plugin)
{
    const std::vector<std::vector<float>> in (2, std::vector<float> (32, 0.25f));
    std::vector<std::vector<float>> out (2, std::vector<float> (32, 0.0f));
    EXPECT_EQ (plugin.process (in, out), kResultOk);
    return out == in;
}

TEST_F (HostIdentity, StoredBlockEndsWithTheBypassTrailer)
{
    for (const bool bypass : { false, true })
    {
        SCOPED_TRACE (bypass ? "bypassed" : "not bypassed");
        Instance plugin (*module);
        ASSERT_TRUE (plugin.activate (48000.0, 32));
        setBypass (plugin, bypass);

        const auto parts = splitTrailer (plugin.getState());
        EXPECT_EQ (parts.tree, privateDataTree (bypass));
        EXPECT_FALSE (parts.processorBlock.empty());
    }
}

TEST_F (HostIdentity, RestoringATrailerSetsBypassAndHandsTheRestToTheProcessor)
{
    // A block saved with "Input" at 0.4 and bypass on.
    std::vector<uint8_t> saved;
    {
        Instance source (*module);
        ASSERT_TRUE (source.activate (48000.0, 32));
        ParameterChanges changes;
        changes.add (inputId, 0, 0.4);
        changes.add (bypassId, 0, 1.0);
        std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.0f));
        ASSERT_EQ (source.process (audio, &changes), kResultOk);
        saved = source.getState();
    }
    const auto parts = splitTrailer (saved);
    ASSERT_EQ (parts.tree, privateDataTree (true));

    Instance restored (*module);
    ASSERT_EQ (restored.setState (saved), kResultOk);
    restored.syncControllerState(); // the controller reads the values back from the processor
    EXPECT_DOUBLE_EQ (restored.controllerValue (bypassId), 1.0);
    EXPECT_NEAR (restored.controllerValue (inputId), 0.4, 1.0e-6);
    ASSERT_TRUE (restored.activate (48000.0, 32));
    EXPECT_TRUE (passesAudioThrough (restored));
    EXPECT_EQ (restored.getState(), saved) << "the processor got exactly its own block back";

    // The processor's block alone, with no trailer, reaches the processor whole; bypass stays off.
    Instance bare (*module);
    ASSERT_EQ (bare.setState (parts.processorBlock), kResultOk);
    bare.syncControllerState();
    EXPECT_DOUBLE_EQ (bare.controllerValue (bypassId), 0.0);
    EXPECT_NEAR (bare.controllerValue (inputId), 0.4, 1.0e-6);
    EXPECT_EQ (splitTrailer (bare.getState()).processorBlock, parts.processorBlock);
}

TEST_F (HostIdentity, RefusesABlockWhoseTrailerDoesNotFitWithoutCrashing)
{
    Instance plugin (*module);
    ASSERT_TRUE (plugin.activate (48000.0, 32));
    ParameterChanges changes;
    changes.add (inputId, 0, 0.7);
    std::vector<std::vector<float>> audio (2, std::vector<float> (32, 0.0f));
    ASSERT_EQ (plugin.process (audio, &changes), kResultOk);
    plugin.deactivate();
    const auto current = plugin.getState();

    auto withTreeLength = [&] (uint64_t length)
    {
        auto block = current;
        for (size_t i = 0; i < 8; ++i)
            block[block.size() - trailerMagicSize - 8 + i] = uint8_t (length >> (8 * i));
        return block;
    };
    auto text = [] (const std::string& bytes) { return std::vector<uint8_t> (bytes.begin(), bytes.end()); };
    const auto treeLength = splitTrailer (current).tree.size();

    struct Case
    {
        const char* what;
        std::vector<uint8_t> block;
    };
    const Case damaged[]{
        { "length one byte more than fits", withTreeLength (current.size() - trailerMagicSize - 16 + 1) },
        { "length larger than the block", withTreeLength (uint64_t (1) << 62) },
        { "no room for the zero bytes", text (std::string (8, '\0') + trailerMagic) },
        { "text that happens to end with the magic", text (std::string ("0123456789") + trailerMagic) },
    };
    for (const auto& c : damaged)
    {
        EXPECT_EQ (plugin.setState (c.block), kResultFalse) << c.what;
        EXPECT_EQ (plugin.getState(), current) << c.what << ": the current state stays";
    }

    // The longest length that still fits is the real one: accepted.
    EXPECT_EQ (plugin.setState (withTreeLength (treeLength)), kResultOk);
    EXPECT_EQ (plugin.getState(), current);
}

//==============================================================================
/** The module's entry points on this platform and, for the check that they are absent, the
    other platform's. Windows: InitDll after loading, ExitDll before unloading; Linux: ModuleEntry
    with the library's handle, ModuleExit. */
#if SMTG_OS_WINDOWS
const char* const entryPoints[]{ "GetPluginFactory", "InitDll", "ExitDll" };
const char* const otherPlatformsEntryPoints[]{ "ModuleEntry", "ModuleExit" };

bool enterAgain (const Module& m) { return reinterpret_cast<bool (*)()> (m.symbol ("InitDll"))(); }
bool exitOnce (const Module& m) { return reinterpret_cast<bool (*)()> (m.symbol ("ExitDll"))(); }
#else
const char* const entryPoints[]{ "GetPluginFactory", "ModuleEntry", "ModuleExit" };
const char* const otherPlatformsEntryPoints[]{ "InitDll", "ExitDll" };

bool enterAgain (const Module& m) { return reinterpret_cast<bool (*) (void*)> (m.symbol ("ModuleEntry")) (nullptr); }
bool exitOnce (const Module& m) { return reinterpret_cast<bool (*)()> (m.symbol ("ModuleExit"))(); }
#endif

TEST_F (HostIdentity, ExportsTheEntryPointsAndHidesEverythingElse)
{
    for (const char* name : entryPoints)
        ASSERT_NE (module->symbol (name), nullptr) << name;

    // More entries and exits (hosts may load the module twice, or scan it and load it again)
    // report success every time.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_TRUE (enterAgain (*module)) << round;
        EXPECT_TRUE (exitOnce (*module)) << round;
    }

    // The other platform's entry points, JUCE's renamed factory, and symbols of ours and JUCE's
    // that must not be visible to (or clash with) a host. The complete export list is checked
    // with nm (Linux) or objdump (Windows).
    for (const char* name : otherPlatformsEntryPoints)
        EXPECT_EQ (module->symbol (name), nullptr) << name;
    for (const char* name : { "juceGetPluginFactory", "_Z18createPluginFilterv", "_ZN4juce6String10charToStringEw",
                              "_ZN4juce14AudioProcessorD2Ev" })
        EXPECT_EQ (module->symbol (name), nullptr) << name;
}
} // namespace
