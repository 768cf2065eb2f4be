// Every block in the fuzzer's seed corpus and every input it ever failed on, replayed through
// setStateInformation with the fuzzer's own checks, in the ordinary build.

#include "processor/PluginProcessor.h"
#include "processor/SavedState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Processor = QuillmereVocalSaturationPluginAudioProcessor;

juce::MemoryBlock save (Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Looks only at files directly in the folder, not in folders below it.
juce::Array<juce::File> blocksIn (const char* folder)
{
    return juce::File (QUILLMERE_FUZZ_DIR).getChildFile (folder).findChildFiles (juce::File::findFiles, false);
}

class StateCorpus : public ::testing::TestWithParam<const char*>
{
protected:
    // The fixture is built before the test body runs and destroyed after it, so JUCE is
    // initialised for the whole life of the processor created there.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (StateCorpus, EveryBlockLeavesASoundStateThatRestoresItself)
{
    const auto files = blocksIn (GetParam());
    // Without this an empty or misplaced folder would make the loop run zero times and the test
    // pass.
    ASSERT_FALSE (files.isEmpty()) << GetParam();

    // One processor takes all the blocks, so each one lands on the state its predecessor left and
    // not just on the defaults.
    Processor processor;
    for (const auto& file : files)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
        const auto name = file.getFileName().toStdString();

        const auto before = save (processor);
        // The reader is asked separately whether the block is usable; only for a refused one must
        // the saved bytes stay equal to `before`.
        const auto readable = SavedState::readXml (block.getData(), static_cast<int> (block.getSize())) != nullptr;
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        for (auto* parameter : processor.getParameters())
        {
            const auto value = parameter->getValue();
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << name;
        }

        const auto saved = save (processor);
        if (!readable)
        {
            EXPECT_EQ (saved, before) << name << ": a refused block changed the state";
        }

        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (save (processor), saved) << name << ": the own block did not restore itself";
    }
}

INSTANTIATE_TEST_SUITE_P (FuzzBlocks, StateCorpus, ::testing::Values ("corpus/state", "regressions/state"));
} // namespace
