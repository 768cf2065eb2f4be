// The factory presets as a host on this platform reads them: each .vstpreset file names the
// component's class, and its component state ("Comp" chunk) restores in a fresh instance, which
// then stores exactly the same bytes again, so a preset made on one platform is what the
// plug-in on the other gives too. QUILLMERE_FACTORY_PRESET_DIR in the environment overrides the
// folder compiled in (the install test points it at the unpacked user package).

#include "LoadedBundleTest.h"
#include "QuillmereIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace testhost;
using namespace Steinberg;

namespace
{
const auto& presetNames = quillmere::identity::factoryPresetNames;

std::filesystem::path presetFolder()
{
    if (const auto* fromEnvironment = std::getenv ("QUILLMERE_FACTORY_PRESET_DIR"))
        return std::filesystem::u8path (fromEnvironment);
    return std::filesystem::u8path (QUILLMERE_FACTORY_PRESET_DIR);
}

std::vector<uint8_t> readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

template <typename Int>
Int readLittleEndian (const std::vector<uint8_t>& bytes, size_t at)
{
    Int value = 0;
    for (size_t i = 0; i < sizeof (Int); ++i)
        value = static_cast<Int> (value | static_cast<Int> (static_cast<Int> (bytes[at + i]) << (8 * i)));
    return value;
}

/** The class identifier text and the component chunk of a .vstpreset file; fails the test
    when the file is not laid out as one. */
struct Preset
{
    std::string classId;
    std::vector<uint8_t> componentState;
};

Preset readPreset (const std::vector<uint8_t>& file)
{
    Preset preset;
    constexpr size_t headerSize = 4 + 4 + 32 + 8;
    EXPECT_GE (file.size(), headerSize);
    if (file.size() < headerSize)
        return preset;
    EXPECT_EQ (std::string (file.begin(), file.begin() + 4), "VST3");
    EXPECT_EQ (readLittleEndian<int32_t> (file, 4), 1);
    preset.classId.assign (file.begin() + 8, file.begin() + 40);

    const auto listOffset = static_cast<size_t> (readLittleEndian<int64_t> (file, 40));
    EXPECT_LE (listOffset + 8, file.size());
    if (listOffset + 8 > file.size())
        return preset;
    EXPECT_EQ (std::string (file.begin() + static_cast<std::ptrdiff_t> (listOffset),
                            file.begin() + static_cast<std::ptrdiff_t> (listOffset + 4)),
               "List");

    const auto count = readLittleEndian<int32_t> (file, listOffset + 4);
    for (int32_t i = 0; i < count; ++i)
    {
        const auto entry = listOffset + 8 + static_cast<size_t> (i) * 20;
        if (entry + 20 > file.size())
            break;
        const auto offset = static_cast<size_t> (readLittleEndian<int64_t> (file, entry + 4));
        const auto size = static_cast<size_t> (readLittleEndian<int64_t> (file, entry + 12));
        if (std::memcmp (file.data() + entry, "Comp", 4) == 0 && offset + size <= file.size())
            preset.componentState.assign (file.begin() + static_cast<std::ptrdiff_t> (offset),
                                          file.begin() + static_cast<std::ptrdiff_t> (offset + size));
    }
    EXPECT_FALSE (preset.componentState.empty()) << "a Comp chunk";
    return preset;
}

class FactoryPresets : public LoadedBundleTest
{
};

TEST_F (FactoryPresets, EachRestoresInAFreshInstanceAndStoresTheSameBytes)
{
    for (const auto* name : presetNames)
    {
        SCOPED_TRACE (name);
        const auto path = presetFolder() / std::filesystem::u8path (std::string (name) + ".vstpreset");
        const auto file = readFile (path);
        ASSERT_FALSE (file.empty()) << "cannot read " << path.u8string();

        const auto preset = readPreset (file);
        EXPECT_EQ (preset.classId, "ABCDEF019182FAEB4F7276645175696C");

        Instance plugin (*module);
        ASSERT_EQ (plugin.setState (preset.componentState), kResultOk);
        plugin.syncControllerState();
        EXPECT_GT (plugin.controllerValue (inputId), 0.0) << "every preset drives harder than the default";
        EXPECT_EQ (plugin.getState(), preset.componentState);

        // And the sound follows: the preset's drive is not the default's.
        Instance fresh (*module);
        ASSERT_TRUE (plugin.activate (48000.0, 64) && fresh.activate (48000.0, 64));
        std::vector<std::vector<float>> withPreset (2, std::vector<float> (64, 0.1f)), withDefaults = withPreset;
        ASSERT_EQ (plugin.process (withPreset), kResultOk);
        ASSERT_EQ (fresh.process (withDefaults), kResultOk);
        EXPECT_NE (withPreset, withDefaults);
    }
}
} // namespace
