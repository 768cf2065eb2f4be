# The VST 3 module as a host loads it.

# Exported symbols: the VST 3 entry points only (cmake/Vst3ModuleExports.map).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(QUILLMERE_VST3_EXPORTS "${CMAKE_CURRENT_LIST_DIR}/Vst3ModuleExports.map")
    target_link_options(Quillmere_VST3 PRIVATE "LINKER:--version-script=${QUILLMERE_VST3_EXPORTS}")
    set_property(TARGET Quillmere_VST3 APPEND PROPERTY LINK_DEPENDS "${QUILLMERE_VST3_EXPORTS}")
endif()
