# Bridges over JUCE older than 7.0.9 at the VST 3 boundary, so that hosts see the plug-in exactly as
# it is meant to be seen whichever JUCE builds it. Each one steps aside on JUCE 7.0.9 and later.
# Included by the top CMakeLists.txt after juce_add_plugin; the identity values come from there.

if(QUILLMERE_JUCE_VERSION VERSION_LESS 7.0.9)
    # The factory: a new factory object on every GetPluginFactory call, listing the compatibility
    # class after JUCE's two, with the guard of Vst3Component.h on the component. JUCE's own entry
    # point is renamed in every translation unit of the VST 3 target; ours takes its name.
    set(quillmere_factory_bridge "${CMAKE_CURRENT_LIST_DIR}/Vst3PluginFactory.cpp")
    target_sources(Quillmere_VST3 PRIVATE "${quillmere_factory_bridge}")
    target_compile_definitions(Quillmere_VST3 PRIVATE GetPluginFactory=juceGetPluginFactory)
    quillmere_strict_warnings("${quillmere_factory_bridge}")
    # The SDK's headers are JUCE's, not ours: no warnings from them. Its interfaces have no virtual
    # destructors by design (objects go with their last release()), so neither do ours.
    set_property(SOURCE "${quillmere_factory_bridge}" APPEND PROPERTY COMPILE_OPTIONS
        -isystem "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK" -Wno-non-virtual-dtor)

    # On Windows the renamed function would stay exported (the SDK marks it dllexport, and PE
    # linkers export every such function): compat/windows-exports empties the SDK's export mark
    # for the VST 3 target, whose entry points are then marked explicitly.
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        target_include_directories(Quillmere_VST3 BEFORE PRIVATE "${CMAKE_CURRENT_LIST_DIR}/windows-exports")
    endif()

    # The SDK version every class record names: JUCE 7.0.5 bundles SDK 3.7.2. The SDK's headers
    # keep a version string that is already defined, in JUCE's client and in the factory above.
        target_compile_definitions(Quillmere_VST3 PRIVATE "kVstVersionString=\"${QUILLMERE_VST3_SDK_VERSION_STRING}\"")

    # The module stays mapped once loaded (dlclose leaves it in place). A host that releases the
    # plug-in's objects without disconnecting them leaves them, and JUCE's plug-in message
    # thread that they share, alive; unloading the module would unmap the code under that
    # running thread and crash the host. ModuleEntry and ModuleExit still pair up as before.
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(Quillmere_VST3 PRIVATE "LINKER:-z,nodelete")
    endif()
endif()
