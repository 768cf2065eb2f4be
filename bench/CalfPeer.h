#pragma once

// Calf Saturator (Debian's calf-plugins, an LV2 plug-in) as a peer in the benchmark: loaded
// through lilv and run as a black box on the same blocks as the stage. Built only where lilv is
// found (QUILLMERE_BENCH_HAS_LILV); elsewhere, and where the plug-in is not installed, the peer
// is simply not available and the benchmark says so.

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <string>

/** The LV2 world the peers are loaded from; one per benchmark run. */
class CalfWorld
{
public:
    CalfWorld();
    ~CalfWorld();

    /** Why the peer cannot run, or an empty string when it can. */
    const std::string& getProblem() const noexcept { return problem; }
    bool isAvailable() const noexcept { return problem.empty(); }

    static constexpr const char* pluginUri = "http://calf.sourceforge.net/plugins/Saturator";

    struct Impl;
    Impl* getImpl() const noexcept { return impl.get(); }

private:
    std::unique_ptr<Impl> impl;
    std::string problem;
};

/** One instance of the peer, stereo, driven like the stage: a moderate drive, and while the
    stage's controls glide, the peer's controls change every block too. */
class CalfPeer
{
public:
    explicit CalfPeer (const CalfWorld& world);
    ~CalfPeer();

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Our controls mapped onto the peer's: drive 12 dB gives its saturation 5 (the middle of
        its range), 18 dB gives 7; the mix as it is; the output level as a gain. */
    void setTargets (float driveDecibels, float mix, float outputDecibels) noexcept;

    /** Two channels; the peer writes into buffers of its own (it may not work in place). */
    void processBlock (float* const* channels, int numChannels, int numSamples) noexcept;

private:
    struct Instance;
    const CalfWorld& world;
    std::unique_ptr<Instance> instance;
};
