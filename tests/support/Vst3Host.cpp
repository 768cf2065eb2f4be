/*
 * Runs a VST 3 plug-in the way a host would, from loading its library to reading back its state. A
 * Module holds the loaded library and yields the factory, from which an Instance creates the
 * component and, where it is a separate object, the controller, then wires them to the
 * HostContext. Audio goes in through Instance::process or a ProcessBuffers, with parameter changes
 * travelling alongside as queues of points. The Module has to outlive its Instances and every
 * reference taken from them, because their code lives in the loaded library. Host-side objects
 * don't count references: their C++ owners decide their lifetime.
 */
#include "Vst3Host.h"

#include "public.sdk/source/common/memorystream.h"

#if defined(_WIN32)
    #include "WindowsApi.h"
#else
    #include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if QUILLMERE_DECLARES_PLUGIN_COMPATIBILITY
namespace Steinberg
{
// DEF_CLASS_IID defines the interface's static iid. The macro guard keeps that to builds where the
// plug-in declares the interface itself, since a second definition would clash at link time.
DEF_CLASS_IID (IPluginCompatibility)
}
#endif

namespace testhost
{

namespace
{
using GetFactoryFunc = IPluginFactory*(PLUGIN_API*) ();

#if defined(_WIN32)
// Windows modules: InitDll after loading, ExitDll before unloading.
using InitDllFunc = bool (*)();
using ExitDllFunc = bool (*)();

std::wstring toWide (const std::string& utf8)
{
    // Passing -1 makes the size include the terminating zero, so "ab" gives 3. The buffer takes
    // all three characters and the final resize drops the terminator, leaving 2. A failed
    // conversion gives 0, and the minimum of 1 keeps that resize from wrapping below zero, so the
    // result is an empty string.
    const auto size = MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide (static_cast<size_t> (size > 0 ? size : 1), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
    wide.resize (wide.size() - 1);
    return wide;
}

void* loadLibrary (const std::string& path, std::string& error)
{
    auto* handle = LoadLibraryW (toWide (path).c_str());
    if (handle == nullptr)
        error = "LoadLibrary error " + std::to_string (GetLastError());
    return reinterpret_cast<void*> (handle);
}

void* findSymbol (void* handle, const char* name)
{
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
}

void unloadLibrary (void* handle) { FreeLibrary (static_cast<HMODULE> (handle)); }

bool enterModule (void* handle)
{
    // A missing entry point and one that returns false are both reported as false; the caller's
    // message covers both cases.
    auto init = reinterpret_cast<InitDllFunc> (findSymbol (handle, "InitDll"));
    return init != nullptr && init();
}

void exitModule (void* handle)
{
    // The exit function is optional here: a module without one is simply unloaded.
    if (auto exitFunc = reinterpret_cast<ExitDllFunc> (findSymbol (handle, "ExitDll")))
        exitFunc();
}

constexpr const char* moduleFolder = "/Contents/x86_64-win/";
constexpr const char* moduleExtension = ".vst3";
constexpr const char* entryName = "InitDll";
#else
// Linux modules: ModuleEntry (with the library's handle) after loading, ModuleExit before unloading.
using ModuleEntryFunc = bool (*) (void*);
using ModuleExitFunc = bool (*)();

void* loadLibrary (const std::string& path, std::string& error)
{
    // RTLD_NOW resolves the library's functions at load time, so an undefined one fails here with
    // a message instead of in the middle of a test. RTLD_LOCAL keeps its symbols from being used
    // to resolve libraries loaded later.
    auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        error = dlerror();
    return handle;
}

void* findSymbol (void* handle, const char* name) { return dlsym (handle, name); }

void unloadLibrary (void* handle) { dlclose (handle); }

bool enterModule (void* handle)
{
    // The entry point receives the dlopen handle itself, so the module can refer to its own
    // library.
    auto entry = reinterpret_cast<ModuleEntryFunc> (findSymbol (handle, "ModuleEntry"));
    return entry != nullptr && entry (handle);
}

void exitModule (void* handle)
{
    if (auto exitFunc = reinterpret_cast<ModuleExitFunc> (findSymbol (handle, "ModuleExit")))
        exitFunc();
}

constexpr const char* moduleFolder = "/Contents/x86_64-linux/";
constexpr const char* moduleExtension = ".so";
constexpr const char* entryName = "ModuleEntry";
#endif

// The size comes from the type TUID, not from a or b: array parameters decay to pointers, and
// sizeof on them would compare only a pointer's worth of bytes.
bool sameTuid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }
} // namespace

//==============================================================================
std::string Module::libraryPathInBundle (const std::string& bundle)
{
    auto name = bundle;
    // Trailing slashes have to go first, or the search for the last slash would leave an empty
    // stem. On Linux "/tmp/Foo.vst3/" becomes "/tmp/Foo.vst3", the stem becomes "Foo", and the
    // result is "/tmp/Foo.vst3/Contents/x86_64-linux/Foo.so".
    while (!name.empty() && name.back() == '/')
        name.pop_back();

    const auto slash = name.find_last_of ('/');
    auto stem = slash == std::string::npos ? name : name.substr (slash + 1);
    // The size must exceed 5, so a bundle named just ".vst3" keeps its name as the stem instead of
    // ending up with an empty one.
    if (stem.size() > 5 && stem.substr (stem.size() - 5) == ".vst3")
        stem.resize (stem.size() - 5);

    return name + moduleFolder + stem + moduleExtension;
}

Module::Module (const std::string& bundle)
{
    const auto library = libraryPathInBundle (bundle);
    std::string error;
    handle = loadLibrary (library, error);
    if (handle == nullptr)
        throw std::runtime_error ("cannot load " + library + ": " + error);

    if (!enterModule (handle))
    {
        // A constructor that throws never gets its destructor run, so the library is unloaded
        // here. The exit function is left out because the entry did not succeed.
        unloadLibrary (handle);
        throw std::runtime_error (std::string (entryName) + " missing or failed in " + library);
    }
}

Module::~Module()
{
    // Exit comes before unloading, as the exit function is itself code inside the library.
    exitModule (handle);
    unloadLibrary (handle);
}

void* Module::symbol (const char* name) const { return findSymbol (handle, name); }

Ref<IPluginFactory> Module::factory() const
{
    // A null result from GetPluginFactory itself doesn't throw here; it becomes an empty Ref,
    // which the Instance constructor checks for.
    auto get = reinterpret_cast<GetFactoryFunc> (symbol ("GetPluginFactory"));
    if (get == nullptr)
        throw std::runtime_error ("module exports no GetPluginFactory");
    // GetPluginFactory hands the caller one reference.
    return Ref<IPluginFactory> (get());
}

//==============================================================================
class ParameterChanges::Queue : public Vst::IParamValueQueue
{
public:
    explicit Queue (Vst::ParamID idIn) : id (idIn) {}
    virtual ~Queue() = default;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        // Sample offset and value stay untouched when the index is out of range, so callers have
        // to look at the result first.
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        sampleOffset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // Points are appended, not sorted by offset, so whoever fills the queue has to add them in
        // time order. The index handed back is that of the new point: 2 for the third one.
        points.emplace_back (sampleOffset, value);
        index = getPointCount() - 1;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (sameTuid (queried, Vst::IParamValueQueue::iid) || sameTuid (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is fixed because the queue belongs to the unique_ptr in ParameterChanges; a
    // release by the plug-in must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// Defined here and not in the header because destroying the vector of unique_ptr needs the
// complete Queue type, which the header only forward-declares.
ParameterChanges::ParameterChanges() = default;
ParameterChanges::~ParameterChanges() = default;

void ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    // The one variable receives the queue index and then the point index; neither is needed
    // afterwards. The queue is never null, since addParameterData creates one when the ID is new.
    int32 index = 0;
    auto* queue = addParameterData (id, index);
    queue->addPoint (sampleOffset, value, index);
}

// Destroys the queues, so pointers obtained from getParameterData or addParameterData before this
// call dangle.
void ParameterChanges::clear() { queues.clear(); }

int32 PLUGIN_API ParameterChanges::getParameterCount() { return static_cast<int32> (queues.size()); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < getParameterCount() ? queues[static_cast<size_t> (index)].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A linear search keeps one queue per parameter: adding IDs 7, 9 and 7 again returns indexes
    // 0, 1 and 0, with both points for 7 in the first queue.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->id == id)
        {
            index = static_cast<int32> (i);
            return queues[i].get();
        }
    }

    // Queues are held by pointer so that their addresses survive growth of the vector; a queue
    // returned earlier stays valid when another parameter is added.
    queues.push_back (std::make_unique<Queue> (id));
    index = getParameterCount() - 1;
    return queues.back().get();
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID queried, void** obj)
{
    if (sameTuid (queried, Vst::IParameterChanges::iid) || sameTuid (queried, FUnknown::iid))
    {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

//==============================================================================
tresult PLUGIN_API HostContext::getName (Vst::String128 name)
{
    // String128 holds 128 characters, so copying stops at 127 at the latest and leaves room for
    // the terminator. This text has 19 characters, which puts the zero at index 19.
    const char* text = "Quillmere test host";
    size_t i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        name[i] = static_cast<Vst::TChar> (text[i]);
    name[i] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostContext::createInstance (TUID, TUID, void** obj)
{
    *obj = nullptr;
    // The host creates no objects for plug-ins, such as messages; the output pointer is cleared so
    // that a caller ignoring the result doesn't see a stale one.
    return kNotImplemented;
}

tresult PLUGIN_API HostContext::beginEdit (Vst::ParamID)
{
    // The gesture counters are atomic and need no lock, unlike the vectors below, whose growth
    // could collide with calls from another thread.
    ++gesturesBegun;
    return kResultOk;
}

tresult PLUGIN_API HostContext::endEdit (Vst::ParamID)
{
    ++gesturesEnded;
    return kResultOk;
}

tresult PLUGIN_API HostContext::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    const std::lock_guard<std::mutex> guard (recordLock);
    edits.emplace_back (id, value);
    return kResultOk;
}

tresult PLUGIN_API HostContext::restartComponent (int32 flags)
{
    const std::lock_guard<std::mutex> guard (recordLock);
    restarts.push_back (flags);
    return kResultOk;
}

//==============================================================================
ProcessBuffers::ProcessBuffers (int32 numChannels, int32 capacity) :
    in (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (capacity), 0.0f)),
    out (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (capacity), 0.0f))
{
    // The pointers are gathered once, after the channels have their final size. Tests may change
    // samples in the public vectors, but resizing a channel could reallocate it and leave these
    // pointers dangling.
    for (auto& channel : in)
        inPointers.push_back (channel.data());
    for (auto& channel : out)
        outPointers.push_back (channel.data());
}

Vst::ProcessData& ProcessBuffers::prepare (int32 numSamples, ParameterChanges* changes)
{
    // Each call starts from cleared structures, so nothing the plug-in wrote into them last time,
    // such as silence flags, carries over. These are plain assignments with no allocation, and
    // numSamples isn't checked against the capacity.
    inBus = {};
    inBus.numChannels = static_cast<int32> (inPointers.size());
    inBus.channelBuffers32 = inPointers.data();
    outBus = {};
    outBus.numChannels = static_cast<int32> (outPointers.size());
    outBus.channelBuffers32 = outPointers.data();

    data = {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return data;
}

Vst::ProcessData& ProcessBuffers::prepareFlush (ParameterChanges* changes)
{
    // Resetting the shared data drops the buses and sample count of an earlier prepare, leaving
    // zero samples and null bus pointers. Both methods return the same member, so a new call
    // overwrites what the previous one returned.
    data = {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = changes;
    return data;
}

tresult PLUGIN_API HostContext::queryInterface (const TUID queried, void** obj)
{
    // With two interface bases, FUnknown is ambiguous, so it is answered through IHostApplication
    // throughout. The casts matter because each base sits at its own address: storing plain this
    // through a void pointer could give the caller the wrong function table.
    if (sameTuid (queried, Vst::IHostApplication::iid) || sameTuid (queried, FUnknown::iid))
    {
        *obj = static_cast<Vst::IHostApplication*> (this);
        return kResultOk;
    }
    if (sameTuid (queried, Vst::IComponentHandler::iid))
    {
        *obj = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

//==============================================================================
Instance::Instance (const Module& module)
{
    auto factory = module.factory();
    if (!factory)
        throw std::runtime_error ("no factory");

    TUID componentId{};
    bool found = false;
    // The search stops at the first class in the audio effect category, so in a factory with
    // several such classes the later ones are never used.
    for (int32 i = 0; i < factory->countClasses() && !found; ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentId, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (!found)
        throw std::runtime_error ("no audio module class");

    Vst::IComponent* rawComponent = nullptr;
    if (factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&rawComponent))
            != kResultOk
        || rawComponent == nullptr)
        throw std::runtime_error ("cannot create the component");
    // createInstance hands over one reference, which the Ref adopts without adding another.
    component = Ref<Vst::IComponent> (rawComponent);

    // The cast picks one of the two FUnknown bases of HostContext; without it the conversion would
    // be ambiguous. Initialisation comes before the other interfaces are used.
    if (component->initialize (static_cast<Vst::IHostApplication*> (&host)) != kResultOk)
        throw std::runtime_error ("component refused to initialise");

    processor = component.as<Vst::IAudioProcessor>();

    // Single-component plug-ins answer IEditController themselves; the others name a class.
    controller = component.as<Vst::IEditController>();
    if (!controller)
    {
        // The component answered no IEditController, so the controller is a separate class that
        // needs its own creation and initialisation.
        TUID controllerId{};
        if (component->getControllerClassId (controllerId) != kResultOk)
            throw std::runtime_error ("component names no controller");

        Vst::IEditController* rawController = nullptr;
        if (factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&rawController))
                != kResultOk
            || rawController == nullptr)
            throw std::runtime_error ("cannot create the controller");
        controller = Ref<Vst::IEditController> (rawController);

        if (controller->initialize (static_cast<Vst::IHostApplication*> (&host)) != kResultOk)
            throw std::runtime_error ("controller refused to initialise");

        // The two halves are connected in both directions, and only if both offer a connection
        // point. The stored references let the destructor undo exactly this link.
        componentConnection = component.as<Vst::IConnectionPoint>();
        controllerConnection = controller.as<Vst::IConnectionPoint>();
        if (componentConnection && controllerConnection)
        {
            componentConnection->connect (controllerConnection.get());
            controllerConnection->connect (componentConnection.get());
        }
    }

    // Set before the state is synchronised, so the controller already has a handler if it reports
    // something in response.
    controller->setComponentHandler (&host);

    // Hosts hand the component's initial state to the controller.
    syncControllerState();
}

Instance::~Instance()
{
    // Teardown mirrors the set-up: processing stops first, then the halves are disconnected, then
    // each is terminated. The references themselves are released after this body, with host going
    // last.
    deactivate();

    if (componentConnection && controllerConnection)
    {
        componentConnection->disconnect (controllerConnection.get());
        controllerConnection->disconnect (componentConnection.get());
    }

    // When one object plays both roles, the component answers IEditController and this block is
    // skipped, so that terminate isn't called twice on the same object.
    if (controller && !component.as<Vst::IEditController>())
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }
    component->terminate();
}

bool Instance::activate (double sampleRate, int32 maxBlockSize, int32 numChannels)
{
    // The order follows the VST 3 life cycle: setup, bus arrangement and bus activation happen
    // while the component is inactive, then it is made active, and processing is switched on last.
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    if (processor->setupProcessing (setup) != kResultOk)
        return false;

    // Any channel count other than 1 asks for stereo, with the same arrangement for input and
    // output.
    auto arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement in = arrangement, out = arrangement;
    if (processor->setBusArrangements (&in, 1, &out, 1) != kResultOk)
        return false;

    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    if (component->setActive (true) != kResultOk)
        return false;
    // Recorded before processing is switched on, so deactivate will undo the activation whatever
    // the next step returns.
    active = true;

    // A refusal here doesn't fail the activation: processing stays false, the method still returns
    // true, and deactivate then skips the matching switch-off.
    processing = processor->setProcessing (true) == kResultOk;
    return true;
}

bool Instance::setupProcessing (double sampleRate, int32 maxBlockSize)
{
    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    return processor->setupProcessing (setup) == kResultOk;
}

bool Instance::setActive (bool shouldBeActive)
{
    // The flag follows the component only when it accepts the change, so deactivate and the
    // destructor act on the state it really is in.
    const auto ok = component->setActive (shouldBeActive) == kResultOk;
    if (ok)
        active = shouldBeActive;
    return ok;
}

bool Instance::setProcessing (bool shouldProcess)
{
    const auto ok = processor->setProcessing (shouldProcess) == kResultOk;
    if (ok)
        processing = shouldProcess;
    return ok;
}

void Instance::deactivate()
{
    // Processing stops before the component goes inactive. Clearing both flags makes a second call
    // do nothing, so a test can deactivate by hand and still leave the rest to the destructor.
    if (processing)
        processor->setProcessing (false);
    processing = false;

    if (active)
        component->setActive (false);
    active = false;
}

tresult Instance::process (const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                           ParameterChanges* changes)
{
    std::vector<float*> inPointers, outPointers;
    // The bus structure takes non-const pointers even for input, hence the const_cast. When in and
    // out are the same vector, both lists point at the same memory, which makes the call in place.
    for (auto& channel : in)
        inPointers.push_back (const_cast<float*> (channel.data()));
    for (auto& channel : out)
        outPointers.push_back (channel.data());

    Vst::AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = static_cast<int32> (inPointers.size());
    inBus.channelBuffers32 = inPointers.data();
    outBus.numChannels = static_cast<int32> (outPointers.size());
    outBus.channelBuffers32 = outPointers.data();

    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    // The block length comes from the first output channel, so every input and output channel must
    // hold at least that many samples. No output channels means a call with zero samples.
    data.numSamples = out.empty() ? 0 : static_cast<int32> (out.front().size());
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return processor->process (data);
}

tresult Instance::process (std::vector<std::vector<float>>& channels, ParameterChanges* changes)
{
    // Passing the same vector twice selects the overload with separate buffers.
    return process (channels, channels, changes);
}

std::vector<uint8_t> Instance::getState()
{
    auto stream = makeStream();
    // A refused getState gives an empty vector, which looks the same to the caller as a state of
    // zero bytes.
    if (component->getState (stream.get()) != kResultOk)
        return {};
    return streamBytes (stream.get());
}

tresult Instance::setState (const std::vector<uint8_t>& bytes)
{
    auto stream = makeStream (bytes);
    return component->setState (stream.get());
}

tresult Instance::syncControllerState()
{
    // The state makes a round trip through bytes, so the controller reads from a fresh stream
    // positioned at its start.
    auto stream = makeStream (getState());
    return controller->setComponentState (stream.get());
}

Vst::ParamValue Instance::controllerValue (Vst::ParamID id) const { return controller->getParamNormalized (id); }

// createView hands over one reference, or null when there is no editor, which becomes an empty
// Ref.
Ref<IPlugView> Instance::createEditorView() { return Ref<IPlugView> (controller->createView (Vst::ViewType::kEditor)); }

//==============================================================================
Ref<IBStream> makeStream (const std::vector<uint8_t>& bytes)
{
    // A new MemoryStream starts with one reference, which the returned Ref adopts. Without bytes
    // the stream stays blank, ready for getState to write into.
    auto* stream = new MemoryStream();
    if (!bytes.empty())
    {
        int32 written = 0;
        stream->write (const_cast<uint8_t*> (bytes.data()), static_cast<int32> (bytes.size()), &written);
        int64 position = 0;
        // Writing leaves the position at the end; without this seek a reader would find nothing
        // left to read.
        stream->seek (0, IBStream::kIBSeekSet, &position);
    }
    return Ref<IBStream> (stream);
}

std::vector<uint8_t> streamBytes (IBStream* stream)
{
    // The cast is unchecked, so the stream must be a MemoryStream, as makeStream creates. The copy
    // covers the whole contents, wherever the read position stands.
    auto* memory = static_cast<MemoryStream*> (stream);
    const auto* data = reinterpret_cast<const uint8_t*> (memory->getData());
    return { data, data + memory->getSize() };
}

std::string toUtf8 (const Vst::TChar* text)
{
    std::string result;
    for (; *text != 0; ++text)
    {
        // Code units below 0x80 stay one byte, those below 0x800 take two, and the rest three. For
        // example 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC: the lead byte carries the top
        // bits and each following byte six more.
        const auto c = static_cast<uint32_t> (*text);
        if (c < 0x80)
            result += static_cast<char> (c);
        else if (c < 0x800)
        {
            result += static_cast<char> (0xC0 | (c >> 6));
            result += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            result += static_cast<char> (0xE0 | (c >> 12));
            result += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char> (0x80 | (c & 0x3F));
        }
    }
    return result;
}

std::string bundlePath()
{
    // The variable is read on each call, and a set but empty one still takes precedence over the
    // compiled-in path.
    if (const auto* fromEnvironment = std::getenv ("QUILLMERE_VST3_BUNDLE"))
        return fromEnvironment;
    return QUILLMERE_VST3_BUNDLE;
}
} // namespace testhost
