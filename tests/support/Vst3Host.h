#pragma once

// A small VST 3 host for tests: loads a built bundle (dlopen on Linux, LoadLibraryW on Windows)
// and talks to it only through the VST 3 interfaces, the way a DAW does.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/PluginCompatibilityInterface.h"

namespace testhost
{
using namespace Steinberg;

/** The plug-in compatibility interface, under the SDK's own name as a host knows it (declared by
    the plug-in's compat/ header where the SDK bundled with JUCE lacks it). */
using Steinberg::IPluginCompatibility;

/** "Plugin Compatibility Class", the category of the compatibility object's class record. */
constexpr const char* pluginCompatibilityClass = "Plugin Compatibility Class";

/** Owns one reference to a COM-style object. */
template <typename T>
class Ref
{
public:
    Ref() = default;
    explicit Ref (T* adopted) : ptr (adopted) {}
    Ref (const Ref& other) : ptr (other.ptr)
    {
        if (ptr != nullptr)
            ptr->addRef();
    }
    Ref (Ref&& other) noexcept : ptr (other.ptr) { other.ptr = nullptr; }
    Ref& operator= (Ref other) noexcept
    {
        std::swap (ptr, other.ptr);
        return *this;
    }
    ~Ref()
    {
        if (ptr != nullptr)
            ptr->release();
    }

    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }

    /** Asks the object for another interface; empty when it has none. */
    template <typename Other>
    Ref<Other> as() const
    {
        Other* other = nullptr;
        if (ptr != nullptr && ptr->queryInterface (Other::iid, reinterpret_cast<void**> (&other)) == kResultOk)
            return Ref<Other> (other);
        return {};
    }

private:
    T* ptr = nullptr;
};

/** A loaded VST 3 module (the .so, or on Windows the DLL, inside a .vst3 bundle), entered with
    the platform's entry point (ModuleEntry, InitDll) and left with its exit (ModuleExit, ExitDll). */
class Module
{
public:
    /** Loads the bundle at bundlePath; throws std::runtime_error when it can't. */
    explicit Module (const std::string& bundlePath);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    /** Looks up an exported symbol; null when the module doesn't export it. */
    void* symbol (const char* name) const;

    /** A new reference from the module's GetPluginFactory. */
    Ref<IPluginFactory> factory() const;

    static std::string libraryPathInBundle (const std::string& bundlePath);

private:
    void* handle = nullptr;
};

/** Input parameter changes for one process call: one queue per parameter. */
class ParameterChanges : public Vst::IParameterChanges
{
public:
    ParameterChanges();
    virtual ~ParameterChanges();

    /** Adds a point: the parameter takes normalisedValue at sampleOffset. */
    void add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue normalisedValue);
    void clear();

    int32 PLUGIN_API getParameterCount() override;
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue;
    std::vector<std::unique_ptr<Queue>> queues;
};

/** The host side that plug-ins talk back to: host application and component handler.
    Plug-ins may call back from any of their threads, so recording takes a lock. */
class HostContext : public Vst::IHostApplication, public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;

    tresult PLUGIN_API beginEdit (Vst::ParamID) override;
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Vst::ParamID) override;
    tresult PLUGIN_API restartComponent (int32 flags) override;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    /** What the plug-in reported; read them while no other thread drives the plug-in, or
        under recordLock. */
    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> edits;
    std::vector<int32> restarts;
    mutable std::mutex recordLock;

    /** How many edit gestures (beginEdit, endEdit) the plug-in has begun and ended so far. */
    std::atomic<int> gesturesBegun{ 0 }, gesturesEnded{ 0 };
};

/** Host-side buffers for process calls, made ahead of the call so that the call itself does
    nothing but call the plug-in: separate input and output channels, each of the capacity given,
    as one audio bus each way. */
class ProcessBuffers
{
public:
    ProcessBuffers (int32 numChannels, int32 capacity);

    ProcessBuffers (const ProcessBuffers&) = delete;
    ProcessBuffers& operator= (const ProcessBuffers&) = delete;

    /** The ProcessData for a call over the first numSamples samples (at most the capacity). */
    Vst::ProcessData& prepare (int32 numSamples, ParameterChanges* changes = nullptr);

    /** The ProcessData of a call that only delivers parameter changes: no samples, no buses. */
    Vst::ProcessData& prepareFlush (ParameterChanges* changes);

    std::vector<std::vector<float>> in, out;

private:
    std::vector<float*> inPointers, outPointers;
    Vst::AudioBusBuffers inBus{}, outBus{};
    Vst::ProcessData data{};
};

/** One plug-in instance: component and controller, created, initialised and connected. */
class Instance
{
public:
    /** Creates the first audio-module class of the factory; throws when anything fails. */
    explicit Instance (const Module& module);
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Declared first so it is destroyed last: the plug-in's objects let go of it as they die.
    HostContext host;
    Ref<Vst::IComponent> component;
    Ref<Vst::IAudioProcessor> processor;
    Ref<Vst::IEditController> controller;

    /** Sets up processing (32-bit, real-time) and activates bus 0 both ways, then the
        component and processing. Returns false when any step is refused. */
    bool activate (double sampleRate, int32 maxBlockSize, int32 numChannels = 2);
    void deactivate();

    /** Hands the component a new process setup (32-bit, real-time) without deactivating it. */
    bool setupProcessing (double sampleRate, int32 maxBlockSize);

    /** The component's and the processing switch, as a host toggles them to suspend and resume. */
    bool setActive (bool shouldBeActive);
    bool setProcessing (bool shouldProcess);

    /** Processes channels[ch][i] in place (same buffer for input and output, as many hosts do);
        all channels have the same length. */
    tresult process (std::vector<std::vector<float>>& channels, ParameterChanges* changes = nullptr);

    /** Processes separate input and output buffers. */
    tresult process (const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                     ParameterChanges* changes = nullptr);

    std::vector<uint8_t> getState();
    tresult setState (const std::vector<uint8_t>& bytes);

    /** Hands the component's state to the controller, as hosts do after a restore. */
    tresult syncControllerState();

    /** The normalised value the controller shows for a parameter. */
    Vst::ParamValue controllerValue (Vst::ParamID id) const;

    /** The editor view, as a host asks for it before opening the window; empty when refused. */
    Ref<IPlugView> createEditorView();

private:
    bool active = false;
    bool processing = false;
    Ref<Vst::IConnectionPoint> componentConnection, controllerConnection;
};

/** A byte-vector IBStream. */
Ref<IBStream> makeStream (const std::vector<uint8_t>& bytes = {});
std::vector<uint8_t> streamBytes (IBStream* stream);

/** UTF-16 VST string to UTF-8. */
std::string toUtf8 (const Vst::TChar* text);

/** Where the built plug-in bundle is; QUILLMERE_VST3_BUNDLE in the environment overrides the
    path compiled in. */
std::string bundlePath();
} // namespace testhost
