#pragma once

#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testhost
{
/** The VST 3 parameter IDs under which hosts store the plug-in's automation. */
constexpr Vst::ParamID inputId = 100358090, mixId = 950464717, outputId = 1141971201, bypassId = 1652125811;

/** A test suite that loads the built bundle once, as a host keeps a plug-in library loaded, and
    fails every test with the reason when the bundle does not load. */
class LoadedBundleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        try
        {
            module = std::make_unique<Module> (bundlePath());
        }
        catch (const std::exception& e)
        {
            loadError = e.what();
        }
    }

    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override { ASSERT_NE (module, nullptr) << loadError; }

    static inline std::unique_ptr<Module> module;
    static inline std::string loadError;
};
} // namespace testhost
