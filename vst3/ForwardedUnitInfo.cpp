/*
 * Carries the unit and program-list calls across to forwardedUnitInfo, each inside noThrow, so an
 * exception ends here as a return value. The two counts and the selected unit name their own
 * fallback; the calls returning tresult leave the failure code to noThrow. Pointers the target
 * would read or write through are tested first, inside the same lambda. No method tests
 * forwardedUnitInfo itself, so the guard must have set it before a call can arrive.
 */
#include "vst3/ForwardedUnitInfo.h"

namespace quillmere::vst3
{
using namespace Steinberg;

// After an exception the host sees 0 units, so a loop over the count asks for none.
int32 PLUGIN_API ForwardedUnitInfo::getUnitCount()
{
    return noThrow (int32{ 0 }, [&] { return forwardedUnitInfo->getUnitCount(); });
}

tresult PLUGIN_API ForwardedUnitInfo::getUnitInfo (int32 unitIndex, Vst::UnitInfo& info)
{
    return noThrow ([&] { return forwardedUnitInfo->getUnitInfo (unitIndex, info); });
}

int32 PLUGIN_API ForwardedUnitInfo::getProgramListCount()
{
    return noThrow (int32{ 0 }, [&] { return forwardedUnitInfo->getProgramListCount(); });
}

tresult PLUGIN_API ForwardedUnitInfo::getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info)
{
    return noThrow ([&] { return forwardedUnitInfo->getProgramListInfo (listIndex, info); });
}

// String128 is an array type, but as a parameter it is a plain pointer, which is why it can be
// null and is tested.
tresult PLUGIN_API ForwardedUnitInfo::getProgramName (Vst::ProgramListID listId, int32 programIndex,
                                                      Vst::String128 name)
{
    return noThrow (
        [&]
        {
            // The braces give both returns the type tresult: kInvalidArgument is an enumerator,
            // and a lambda with two different return types would not compile.
            if (name == nullptr)
                return tresult{ kInvalidArgument };
            return forwardedUnitInfo->getProgramName (listId, programIndex, name);
        });
}

tresult PLUGIN_API ForwardedUnitInfo::getProgramInfo (Vst::ProgramListID listId, int32 programIndex,
                                                      Vst::CString attributeId, Vst::String128 attributeValue)
{
    return noThrow (
        [&]
        {
            // Both pointers are needed, the id to be read and the value to be written, so one null
            // is enough to refuse the call.
            if (attributeId == nullptr || attributeValue == nullptr)
                return tresult{ kInvalidArgument };
            return forwardedUnitInfo->getProgramInfo (listId, programIndex, attributeId, attributeValue);
        });
}

tresult PLUGIN_API ForwardedUnitInfo::hasProgramPitchNames (Vst::ProgramListID listId, int32 programIndex)
{
    return noThrow ([&] { return forwardedUnitInfo->hasProgramPitchNames (listId, programIndex); });
}

tresult PLUGIN_API ForwardedUnitInfo::getProgramPitchName (Vst::ProgramListID listId, int32 programIndex,
                                                           int16 midiPitch, Vst::String128 name)
{
    return noThrow (
        [&]
        {
            if (name == nullptr)
                return tresult{ kInvalidArgument };
            return forwardedUnitInfo->getProgramPitchName (listId, programIndex, midiPitch, name);
        });
}

Vst::UnitID PLUGIN_API ForwardedUnitInfo::getSelectedUnit()
{
    // This method has no result code to report a failure with, so an exception reads as the root
    // unit being selected.
    return noThrow (Vst::UnitID{ Vst::kRootUnitId }, [&] { return forwardedUnitInfo->getSelectedUnit(); });
}

tresult PLUGIN_API ForwardedUnitInfo::selectUnit (Vst::UnitID unitId)
{
    return noThrow ([&] { return forwardedUnitInfo->selectUnit (unitId); });
}

// unitId is a reference and needs no null test; its content counts only when the result is
// kResultOk.
tresult PLUGIN_API ForwardedUnitInfo::getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 busIndex,
                                                    int32 channel, Vst::UnitID& unitId)
{
    return noThrow ([&] { return forwardedUnitInfo->getUnitByBus (type, dir, busIndex, channel, unitId); });
}

tresult PLUGIN_API ForwardedUnitInfo::setUnitProgramData (int32 listOrUnitId, int32 programIndex, IBStream* data)
{
    return noThrow (
        [&]
        {
            // Only the stream is tested here; the ids and the index go on as the host gave them,
            // for the target to judge.
            if (data == nullptr)
                return tresult{ kInvalidArgument };
            return forwardedUnitInfo->setUnitProgramData (listOrUnitId, programIndex, data);
        });
}
} // namespace quillmere::vst3
