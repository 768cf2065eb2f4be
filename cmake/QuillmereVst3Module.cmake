# The VST 3 module as a host loads it and as users install it.

# Exported symbols: the VST 3 entry points only (cmake/Vst3ModuleExports.map).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(QUILLMERE_VST3_EXPORTS "${CMAKE_CURRENT_LIST_DIR}/Vst3ModuleExports.map")
    target_link_options(Quillmere_VST3 PRIVATE "LINKER:--version-script=${QUILLMERE_VST3_EXPORTS}")
    set_property(TARGET Quillmere_VST3 APPEND PROPERTY LINK_DEPENDS "${QUILLMERE_VST3_EXPORTS}")
endif()

# Installation: `cmake --install` puts the bundle where VST 3 hosts look for it, per user
# (~/.vst3) or system-wide (<prefix>/lib/vst3, so /usr/lib/vst3 for the prefix /usr). The default
# follows the install prefix: /usr, a packager's prefix, means system-wide; any other means the
# user's own folder.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR NOT DEFINED ENV{HOME})
    set(quillmere_default_scope system)
else()
    set(quillmere_default_scope user)
endif()
set(QUILLMERE_VST3_INSTALL_SCOPE "${quillmere_default_scope}" CACHE STRING
    "Where cmake --install puts the VST 3 bundle: user (~/.vst3) or system (<prefix>/lib/vst3)")
set_property(CACHE QUILLMERE_VST3_INSTALL_SCOPE PROPERTY STRINGS user system)

if(QUILLMERE_VST3_INSTALL_SCOPE STREQUAL "user")
    set(QUILLMERE_VST3_INSTALL_DIR "$ENV{HOME}/.vst3")
elseif(QUILLMERE_VST3_INSTALL_SCOPE STREQUAL "system")
    set(QUILLMERE_VST3_INSTALL_DIR "lib/vst3")
else()
    message(FATAL_ERROR "QUILLMERE_VST3_INSTALL_SCOPE must be user or system, not '${QUILLMERE_VST3_INSTALL_SCOPE}'")
endif()

if(NOT JUCE_TARGET_ARCHITECTURE)
    set(JUCE_TARGET_ARCHITECTURE "${CMAKE_SYSTEM_PROCESSOR}")
endif()
install(TARGETS Quillmere_VST3
    LIBRARY DESTINATION "${QUILLMERE_VST3_INSTALL_DIR}/${QUILLMERE_BUNDLE_NAME}/Contents/${JUCE_TARGET_ARCHITECTURE}-linux"
    COMPONENT vst3)
