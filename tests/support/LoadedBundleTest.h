#pragma once

#include "PluginFacts.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace testhost
{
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
