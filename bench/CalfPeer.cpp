/*
 * Wraps the LV2 plug-in in the prepare, setTargets and processBlock calls that the benchmark's
 * Runner makes on a stage. The world looks the plug-in up once and records a problem if it is
 * missing; prepare needs a plug-in that was found, so isAvailable has to be checked first. prepare
 * ties the ports to memory held by Instance, setTargets writes into that memory, and processBlock
 * points the inputs at the caller's block and runs. Without lilv the same members do nothing and a
 * problem is set from the start.
 */
#include "bench/CalfPeer.h"

#if QUILLMERE_BENCH_HAS_LILV
    #include <lilv/lilv.h>
    #include <lv2/atom/atom.h>

    #include <cmath>
    #include <map>
    #include <vector>

struct CalfWorld::Impl
{
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

CalfWorld::CalfWorld() : impl (std::make_unique<Impl>())
{
    impl->world = lilv_world_new();
    lilv_world_load_all (impl->world);
    auto* uri = lilv_new_uri (impl->world, pluginUri);
    impl->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (impl->world), uri);
    lilv_node_free (uri);

    if (impl->plugin == nullptr)
        problem = std::string ("Calf Saturator (") + pluginUri
                  + ") is not installed (Debian package calf-plugins): the peer is left out";
}

// The plug-in pointer belongs to the world and goes with it, so the world must outlive each
// CalfPeer made from it.
CalfWorld::~CalfWorld() { lilv_world_free (impl->world); }

struct CalfPeer::Instance
{
    LilvInstance* lv2 = nullptr;
    std::map<std::string, uint32_t> portIndex;
    std::vector<float> controls;                 // one value per port; audio and event ports unused
    std::vector<std::vector<float>> outputs;     // the peer's own output buffers
    // LV2 atoms need 64-bit alignment, and prepare casts these bytes to atom types.
    alignas (8) unsigned char eventsIn[256]{};   // an empty atom sequence
    alignas (8) unsigned char eventsOut[4096]{}; // room for the peer's events
    uint32_t leftIn = 0, rightIn = 0;

    void set (const char* symbol, float value)
    {
        // A symbol the plug-in does not have is ignored. A known one takes effect at the next run,
        // which reads the connected slot.
        if (const auto it = portIndex.find (symbol); it != portIndex.end())
            controls[it->second] = value;
    }
};

CalfPeer::CalfPeer (const CalfWorld& w) : world (w) {}

CalfPeer::~CalfPeer()
{
    // lv2 is null when instantiation failed or prepare found too few audio ports; otherwise
    // prepare has activated it, so it is deactivated before it is freed.
    if (instance != nullptr && instance->lv2 != nullptr)
    {
        lilv_instance_deactivate (instance->lv2);
        lilv_instance_free (instance->lv2);
    }
}

void CalfPeer::prepare (const juce::dsp::ProcessSpec& spec)
{
    auto* impl = world.getImpl();
    instance = std::make_unique<Instance>();
    instance->lv2 = lilv_plugin_instantiate (impl->plugin, spec.sampleRate, nullptr);
    if (instance->lv2 == nullptr)
        return;

    const auto numPorts = lilv_plugin_get_num_ports (impl->plugin);
    // Sized once, before the loop connects ports to its elements: a later resize could move them
    // and leave the plug-in with dangling pointers.
    instance->controls.assign (numPorts, 0.0f);
    std::vector<float> minimum (numPorts), maximum (numPorts), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (impl->plugin, minimum.data(), maximum.data(), defaults.data());

    auto* audioClass = lilv_new_uri (impl->world, LILV_URI_AUDIO_PORT);
    auto* controlClass = lilv_new_uri (impl->world, LILV_URI_CONTROL_PORT);
    auto* inputClass = lilv_new_uri (impl->world, LILV_URI_INPUT_PORT);
    std::vector<uint32_t> audioIn, audioOut;

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (impl->plugin, i);
        instance->portIndex[lilv_node_as_string (lilv_port_get_symbol (impl->plugin, port))] = i;
        const auto isInput = lilv_port_is_a (impl->plugin, port, inputClass);

        // Audio ports are only collected here. The outputs are connected below, the inputs for
        // each block in processBlock.
        if (lilv_port_is_a (impl->plugin, port, audioClass))
            (isInput ? audioIn : audioOut).push_back (i);
        else if (lilv_port_is_a (impl->plugin, port, controlClass))
        {
            // lilv reports NaN for a port without a default, so such a port starts at its minimum.
            instance->controls[i] = std::isnan (defaults[i]) ? minimum[i] : defaults[i];
            lilv_instance_connect_port (instance->lv2, i, &instance->controls[i]);
        }
        else
            lilv_instance_connect_port (instance->lv2, i, isInput ? instance->eventsIn : instance->eventsOut);
    }
    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (inputClass);

    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (instance->eventsIn);
    // The size counts what follows the atom header; the sequence body alone means no events.
    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
    reinterpret_cast<LV2_Atom*> (instance->eventsOut)->size = sizeof (instance->eventsOut) - sizeof (LV2_Atom);

    instance->outputs.assign (audioOut.size(), std::vector<float> (spec.maximumBlockSize));
    for (size_t k = 0; k < audioOut.size(); ++k)
        lilv_instance_connect_port (instance->lv2, audioOut[k], instance->outputs[k].data());
    // Not activated yet, so freeing is enough. The null pointer then makes processBlock return
    // early.
    if (audioIn.size() < 2 || audioOut.size() < 2)
    {
        lilv_instance_free (instance->lv2);
        instance->lv2 = nullptr;
        return;
    }
    instance->leftIn = audioIn[0];
    instance->rightIn = audioIn[1];

    lilv_instance_activate (instance->lv2);
}

void CalfPeer::setTargets (float driveDecibels, float mix, float outputDecibels) noexcept
{
    if (instance == nullptr)
        return;
    // Each 3 dB is one step of saturation: 0 dB gives 5 - 12 / 3 = 1. Nothing is clamped here.
    instance->set ("drive", 5.0f + (driveDecibels - 12.0f) / 3.0f);
    instance->set ("mix", mix);
    // The port takes a linear gain: -6 dB becomes about 0.501.
    instance->set ("level_out", juce::Decibels::decibelsToGain (outputDecibels));
}

void CalfPeer::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (instance == nullptr || instance->lv2 == nullptr || numChannels < 2)
        return;
    // The caller's pointers move from block to block, so the inputs are reconnected each time. The
    // results stay in outputs, whose length limits numSamples to the prepared maximumBlockSize.
    lilv_instance_connect_port (instance->lv2, instance->leftIn, channels[0]);
    lilv_instance_connect_port (instance->lv2, instance->rightIn, channels[1]);
    lilv_instance_run (instance->lv2, static_cast<uint32_t> (numSamples));
}

#else

struct CalfWorld::Impl
{
};

// With problem never empty, isAvailable is false and pairedProcessBlock creates no peer.
CalfWorld::CalfWorld() :
    problem ("this benchmark was built without lilv (Debian package liblilv-dev): the Calf Saturator peer is left out")
{
}

CalfWorld::~CalfWorld() = default;

struct CalfPeer::Instance
{
};

CalfPeer::CalfPeer (const CalfWorld& w) : world (w) {}
CalfPeer::~CalfPeer() = default;
void CalfPeer::prepare (const juce::dsp::ProcessSpec&) {}
void CalfPeer::setTargets (float, float, float) noexcept {}
void CalfPeer::processBlock (float* const*, int, int) noexcept {}

#endif
