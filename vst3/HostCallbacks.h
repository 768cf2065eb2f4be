#pragma once

// The host's objects as JUCE's controller and view are handed them: wrapped, so that what JUCE
// says to the host goes through the boundary too.

#include "vst3/Com.h"
#include "vst3/DeferredTeardown.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::vst3
{
/** The host's component handler as JUCE's controller sees it. Every call into the host counts
    as a callback of the controller (DeferredTeardown), so that a host that terminates or
    releases the controller from inside beginEdit, performEdit, endEdit or restartComponent
    has that done once JUCE's code has returned. Other interfaces of the handler are the host's. */
class HandlerGuard final : public RefCounted<Steinberg::Vst::IComponentHandler, Steinberg::Vst::IComponentHandler2>
{
public:
    HandlerGuard (Steinberg::Vst::IComponentHandler* hostIn, std::shared_ptr<DeferredTeardown> teardownIn);
    ~HandlerGuard() override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id,
                                               Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

private:
    template <typename Call>
    Steinberg::tresult callHost (Call&& call);

    Steinberg::Vst::IComponentHandler* const host;
    Steinberg::Vst::IComponentHandler2* const host2;
    const std::shared_ptr<DeferredTeardown> teardown;
};

//==============================================================================
/** The host's window frame as JUCE's view sees it. JUCE asks it to resize JUCE's own view; the
    host is asked to resize the view it was handed (the view guard), and the call counts as a
    callback of the view (DeferredTeardown). Other interfaces of the frame (the run loop) are
    the host's. */
class FrameGuard final : public RefCounted<Steinberg::IPlugFrame>
{
public:
    FrameGuard (Steinberg::IPlugFrame* hostIn, Steinberg::IPlugView* hostsViewIn,
                std::shared_ptr<DeferredTeardown> teardownIn);
    ~FrameGuard() override;

    /** The view guard is going: nothing more is handed on. */
    void forgetView() noexcept { hostsView = nullptr; }

    Steinberg::IPlugFrame* getHostFrame() const noexcept { return host; }

    /** True when JUCE's view last asked the host for a view of this size, and the view has not
        taken a size since. JUCE's view (7.0.9) may answer getSize from a size it reported before
        until it takes the new one, so the guard's fixed-size rule lets this size through. */
    bool isRequested (const Steinberg::ViewRect& size) const noexcept
    {
        const auto packed = pack (size.getWidth(), size.getHeight());
        return packed != none && requested.load() == packed;
    }

    /** The view has taken a size. */
    void sizeTaken() noexcept { requested.store (none); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

private:
    static constexpr int64_t none = -1;
    static int64_t pack (Steinberg::int32 width, Steinberg::int32 height) noexcept
    {
        return width < 0 || height < 0 ? none : (int64_t{ width } << 32) | int64_t{ height };
    }

    Steinberg::IPlugFrame* const host;
    std::atomic<Steinberg::IPlugView*> hostsView;
    std::atomic<int64_t> requested{ none };
    const std::shared_ptr<DeferredTeardown> teardown;
};

//==============================================================================
/** An attribute list of our own: what JUCE's objects and the guards exchange when the host
    makes no usable message, and a copy of what a host hands the controller for later. */
class AttributeList final : public RefCounted<Steinberg::Vst::IAttributeList>
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;

    Steinberg::tresult PLUGIN_API setInt (AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt (AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat (AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString (AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API getString (AttrID id, Steinberg::Vst::TChar* string,
                                             Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary (AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary (AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

private:
    std::map<std::string, Steinberg::int64> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::u16string> strings;
    std::map<std::string, std::vector<char>> binaries;
};

/** A message of our own, with its attribute list. */
class Message final : public RefCounted<Steinberg::Vst::IMessage>
{
public:
    Message();
    ~Message() override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;

    Steinberg::FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (Steinberg::FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    std::string id;
    AttributeList* attributes;
};

/** True when a host's message is one JUCE can use: it is an IMessage (the object itself
    answers for it), and it has an attribute list. */
bool isUsableMessage (Steinberg::Vst::IMessage* message) noexcept;

//==============================================================================
/** The host context as JUCE's controller is handed it: always an IHostApplication. Its name is
    the host's, when the host has one; a message JUCE asks for is the host's when the host makes
    a usable one (isUsableMessage), and ours otherwise, so that the controller finds its
    processor through any host. Every other interface is the host's. */
class HostContextGuard final : public RefCounted<Steinberg::Vst::IHostApplication>
{
public:
    explicit HostContextGuard (Steinberg::FUnknown* hostIn);
    ~HostContextGuard() override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID queried, void** obj) override;

private:
    Steinberg::FUnknown* const host;
    Steinberg::Vst::IHostApplication* const hostApplication;
};
} // namespace quillmere::vst3
