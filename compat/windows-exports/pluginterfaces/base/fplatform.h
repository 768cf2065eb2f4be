#pragma once

// The VST 3 SDK's platform header, for the Windows module's VST 3 target while the factory
// bridge is active (compat/Vst3Bridges.cmake puts this folder first on that target's include
// path). The bridge renames JUCE's GetPluginFactory and exports its own under that name; on
// Windows the SDK marks the renamed function dllexport too, and a PE linker exports every
// dllexport function whatever else it is told, so the module would list a fourth entry point.
// After the SDK's own definitions, the SDK's export mark is emptied here: the module's exports
// are JUCE's InitDll and ExitDll and the bridge's GetPluginFactory, each marked explicitly.

#include_next <pluginterfaces/base/fplatform.h>

#undef SMTG_EXPORT_SYMBOL
#define SMTG_EXPORT_SYMBOL
