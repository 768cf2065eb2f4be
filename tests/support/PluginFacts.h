#pragma once

// What a host can know of the plug-in from outside: the ParamIDs under which it stores the
// plug-in's automation, and the largest output the plug-in can give.

#include "QuillmereIdentity.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace testhost
{
/** The VST 3 parameter IDs (hashes of the parameters' ids) under which hosts store automation. */
constexpr Steinberg::Vst::ParamID inputId = quillmere::parameters::input.hostId,
                                  mixId = quillmere::parameters::mix.hostId,
                                  outputId = quillmere::parameters::output.hostId,
                                  bypassId = quillmere::parameters::bypassHostId;

/** Every parameter the controller lists, in its order. */
constexpr Steinberg::Vst::ParamID parameterIds[]{ inputId, mixId, outputId, bypassId };

/** The largest magnitude the curve can give for inputs within [-1, 1]: the make-up factor 2.8,
    times 1 + 1/24 during a mix glide (the dry and the wet weight come from consecutive steps of
    the mix smoother, so they can sum to one step more than 1; 24 steps is the shortest ramp a
    host can ask for among the rates the tests use, 1234.5678 Hz), at an output level of at most
    0 dB. */
constexpr float outputBound = 2.8f * (1.0f + 1.0f / 24.0f) + 1.0e-5f;
} // namespace testhost
