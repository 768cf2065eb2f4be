/*
 * Answers interface queries from a table and drops references held on several interfaces at once.
 */
#include "vst3/Com.h"

namespace quillmere::vst3
{
Steinberg::tresult answerQuery (const Steinberg::TUID queried, void** obj,
                                std::initializer_list<InterfaceEntry> entries) noexcept
{
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;

    if (queried != nullptr)
        for (const auto& entry : entries)
            if (entry.object != nullptr && Steinberg::FUnknownPrivate::iidEqual (queried, entry.iid))
            {
                // The reference is added before the pointer is handed out; the caller owns it and
                // must release it.
                entry.object->addRef();
                *obj = entry.object;
                return Steinberg::kResultOk;
            }

    *obj = nullptr;
    // A null or unmatched identifier ends here, with *obj already cleared.
    return Steinberg::kNoInterface;
}

void releaseAll (std::initializer_list<Steinberg::FUnknown*> interfaces) noexcept
{
    for (auto* juceInterface : interfaces)
        if (juceInterface != nullptr)
            juceInterface->release();
}
} // namespace quillmere::vst3
