# The host boundary: everything a VST 3 host reaches goes through the factory and the guards of
# this folder, on every JUCE the build accepts. Included by the top CMakeLists.txt after
# juce_add_plugin; the identity values and the bridge decisions come from there
# (cmake/QuillmereJuceVersion.cmake).

set(QUILLMERE_VST3_BOUNDARY_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/Com.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ComponentGuard.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ControllerGuard.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DeferredTeardown.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorParent.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FiniteParameterChanges.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ForwardedUnitInfo.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GuardedConnection.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HostCallbacks.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PluginFactory.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StoredBlock.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TrailerScreen.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ViewGuard.cpp")

# The factory: a new factory object on every GetPluginFactory call, forwarding to JUCE's and
# wrapping what it creates in the guards. JUCE's own entry point is renamed in every translation
# unit of the VST 3 target; ours takes its name.
target_sources(Quillmere_VST3 PRIVATE ${QUILLMERE_VST3_BOUNDARY_SOURCES})
target_compile_definitions(Quillmere_VST3 PRIVATE GetPluginFactory=juceGetPluginFactory)
quillmere_strict_warnings(${QUILLMERE_VST3_BOUNDARY_SOURCES})
# The SDK's headers are JUCE's, not ours: no warnings from them. Its interfaces have no virtual
# destructors by design (objects go with their last release()), so neither do ours.
set_property(SOURCE ${QUILLMERE_VST3_BOUNDARY_SOURCES} APPEND PROPERTY COMPILE_OPTIONS
    -isystem "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK" -Wno-non-virtual-dtor)

# On Windows the renamed function would stay exported (the SDK marks it dllexport, and PE linkers
# export every such function): compat/windows-exports empties the SDK's export mark for the VST 3
# target, whose entry points are then marked explicitly.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    target_include_directories(Quillmere_VST3 BEFORE PRIVATE "${PROJECT_SOURCE_DIR}/compat/windows-exports")
endif()

# Bridge: the SDK version every class record names, where JUCE's bundled SDK names another
# (cmake/QuillmereJuceVersion.cmake). The SDK's headers keep a version string that is already
# defined, in JUCE's client and in the factory.
if(QUILLMERE_BRIDGE_SDK_VERSION_STRING)
    target_compile_definitions(Quillmere_VST3 PRIVATE "kVstVersionString=\"${QUILLMERE_VST3_SDK_VERSION_STRING}\"")
endif()

# The module stays mapped once loaded (dlclose leaves it in place). A host that releases the
# plug-in's objects without disconnecting them leaves them, and JUCE's plug-in message thread that
# they share, alive; unloading the module would unmap the code under that running thread and crash
# the host.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(Quillmere_VST3 PRIVATE "LINKER:-z,nodelete")
endif()
